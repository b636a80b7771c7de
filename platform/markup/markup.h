// The CMarkup XML element tree.
#pragma once

