// The drawing kinds built into the program, entered into the type registry
// in the order of its table; safe to call more than once. The screens call
// it before they load their first object (the kinds live in a static
// library, so a registration of their own at load time would be dropped).
// The controls' pictures enter the program's bitmap resources with them.
#pragma once

void RegisterDrawObjectKinds();
