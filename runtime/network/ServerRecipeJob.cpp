// The recipe job (kind 16).
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "runtime/foundation/StringTable.h"
#include "runtime/network/NetworkServer.h"
#include "runtime/network/NetworkStrings.h"
#include "runtime/network/ServerJobClient.h"

void CNetSourceMonitor::RunRecipeJob() {
    NetRecipeChange change;
    RecipeResult = ::RunRecipeJob(MakeJobClient(this), RecipeParameters, RecipeOperation, &change);
    // A record another station changed is logged here as a change made on
    // this station's own recipe window would be: who, from where, which.
    INetworkProject* project = Server ? Server->GetProjectLink() : nullptr;
    if (project && !change.recipe.IsEmpty()) {
        RegisterNetworkStrings();
        CString line;
        line.Format(
            LoadStringResource(RecipeOperation == 3 ? IDS_NET_RECIPE_SAVED : IDS_NET_RECIPE_DELETED).GetString(),
            Server->UserNameOf(this).GetString(), GetSourceHost(SourceAddress).GetString(), change.recipe.GetString(),
            change.table.GetString());
        project->AddSysLogMessage(line, 7);
    }
    SetJobDone(JobRecipe, true);
}
