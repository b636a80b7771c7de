// The recipe job (kind 16).
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "runtime/network/NetworkServer.h"
#include "runtime/network/ServerJobClient.h"

void CNetSourceMonitor::RunRecipeJob() {
    RecipeResult = ::RunRecipeJob(MakeJobClient(this), RecipeParameters, RecipeOperation);
    SetJobDone(JobRecipe, true);
}
