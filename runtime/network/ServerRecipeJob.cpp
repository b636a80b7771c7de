// The recipe job (kind 16).
#include "platform/platform.h"

#include "runtime/network/NetSourceMonitor.h"

#include "runtime/network/NetworkServer.h"

void CNetSourceMonitor::RunRecipeJob() {
    RecipeResult.Empty();
    SetJobDone(JobRecipe, true);
}
