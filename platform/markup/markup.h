// The CMarkup XML element tree.
#pragma once

#include "platform/markup/Markup.h"
