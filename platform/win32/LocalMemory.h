// Local and global memory blocks: the handles that clipboard data and some
// older interfaces pass around. Blocks never move, so a handle and its
// locked pointer are one address; every call checks that the handle names
// a live block.
#pragma once

#include "platform/win32/Types.h"

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define GMEM_FIXED LMEM_FIXED
#define GMEM_MOVEABLE LMEM_MOVEABLE
#define GMEM_ZEROINIT LMEM_ZEROINIT
#define GPTR LPTR
#define GHND LHND

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
// Keeps the contents up to the smaller size; with LMEM_ZEROINIT the new
// bytes are zero. The handle may change.
HLOCAL LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
// NULL on success; the handle itself when it names no block.
HLOCAL LocalFree(HLOCAL hMem);
LPVOID LocalLock(HLOCAL hMem);
BOOL LocalUnlock(HLOCAL hMem);
SIZE_T LocalSize(HLOCAL hMem);

inline HGLOBAL GlobalAlloc(UINT f, SIZE_T n) { return LocalAlloc(f, n); }
inline HGLOBAL GlobalReAlloc(HGLOBAL h, SIZE_T n, UINT f) { return LocalReAlloc(h, n, f); }
inline HGLOBAL GlobalFree(HGLOBAL h) { return LocalFree(h); }
inline LPVOID GlobalLock(HGLOBAL h) { return LocalLock(h); }
inline BOOL GlobalUnlock(HGLOBAL h) { return LocalUnlock(h); }
inline SIZE_T GlobalSize(HGLOBAL h) { return LocalSize(h); }
