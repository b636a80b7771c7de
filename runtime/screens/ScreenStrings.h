// The screens' texts in the program's string table.
#pragma once

#include "platform/win32/Types.h"

// Texts of this program that have no number of their own in the table.
inline constexpr UINT IDS_SCREEN_PARAMETER_OUTSIDE = 62101;
inline constexpr UINT IDS_SCREEN_COMPILED_FALLBACK = 62102;
inline constexpr UINT IDS_SCREEN_LOW_MEMORY = 62103;
inline constexpr UINT IDS_SCREEN_SCRIPT_STOPPED = 62104;
inline constexpr UINT IDS_SCREEN_OBJECT_NOT_MADE = 62110;
inline constexpr UINT IDS_SCREEN_COMPILED_POOL_FULL = 62111;
inline constexpr UINT IDS_SCREEN_NOT_COMPILED_POOL_FULL = 62112;
inline constexpr UINT IDS_SCREEN_NAV_BUTTON_NOT_MADE = 62113;

void RegisterScreenStrings();
