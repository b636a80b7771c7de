// The application framework classes, written from what the system expects of them.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/SyncObjects.h"
#include "platform/mfc/WinThread.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/OleDateTime.h"
