// The common part of project resources.
#include "platform/platform.h"

#include "runtime/screens/ResourceBase.h"

CResourceBase::~CResourceBase() = default;
