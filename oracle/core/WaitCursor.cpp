/*
 * Keeps the screen cursor showing database activity on the main thread. A background request
 * raises a count and shows the background cursor. A SQL-wait request shows the SQL-wait cursor and
 * starts a timer. Each tick restores the cursor once no request has come for the hold interval.
 * The restore goes through SetWaitCursor(crDefault), so pending background requests keep their
 * cursor.
 */
#include "oracle/core/WaitCursor.h"

#include <windows.h>

#include "platform/DBScreen.h"
#include "platform/FloatingPointGuard.h"

namespace oracle {

bool WaitCursorEnabled = true;

namespace {

// Milliseconds: both the timer's period and the quiet time after the last SQL-wait request before
// the cursor is restored.
constexpr UINT HoldInterval = 30;

UINT_PTR holdTimer = 0;
DWORD lastRequest = 0;
int backgroundCount = 0;
DWORD mainThread = 0;

// Until InitializeWaitCursor records a thread, every thread counts as the main one.
bool OnMainThread() { return mainThread == 0 || GetCurrentThreadId() == mainThread; }

void SetScreenCursor(int cursor) {
    platform::TDBScreenCursor value = platform::dcrDefault;
    if (cursor == crSQLWait)
        value = platform::dcrSQLWait;
    else if (cursor == crBackground)
        value = platform::dcrOther;
    platform::DBScreen().SetCursor(value);
}

// The timer outlives the query that set it: the host's message loop may call this after
// the export returned, under the host's floating-point environment.
void CALLBACK HoldTimerTick(HWND, UINT, UINT_PTR, DWORD) {
    const platform::TFloatingPointGuard floatingPoint;
    WaitCursorTimerCheck(false);
}

}  // namespace

int ScreenCursor() {
    switch (platform::DBScreen().GetCursor()) {
        case platform::dcrSQLWait: return crSQLWait;
        case platform::dcrOther: return crBackground;
        case platform::dcrHourGlass: return -11;
        default: return crDefault;
    }
}

void SetWaitCursor(int cursor) {
    if (!WaitCursorEnabled || !OnMainThread()) return;
    switch (cursor) {
        case crBackground:
            ++backgroundCount;
            SetScreenCursor(crBackground);
            break;
        case crSQLWait:
            // Only one timer runs at a time; later requests only move lastRequest on.
            if (holdTimer == 0) holdTimer = SetTimer(nullptr, 0, HoldInterval, HoldTimerTick);
            if (ScreenCursor() != crSQLWait) SetScreenCursor(crSQLWait);
            lastRequest = GetTickCount();
            break;
        case crDefault:
            if (backgroundCount > 0) {
                // A restore while the SQL-wait cursor shows ends that wait, not a background
                // request, so the count stays.
                if (ScreenCursor() != crSQLWait) --backgroundCount;
                SetScreenCursor(backgroundCount > 0 ? crBackground : crDefault);
            } else {
                SetScreenCursor(crDefault);
            }
            break;
        default:
            // Restoring another cursor leaves the SQL-wait cursor to the hold timer.
            break;
    }
}

void WaitCursorTimerCheck(bool force) {
    if (holdTimer == 0) return;
    // Unsigned ticks, e.g. last 1000, now 1020: 20 ≤ 30, so the cursor holds.
    if (!force && GetTickCount() - lastRequest <= HoldInterval) return;
    KillTimer(nullptr, holdTimer);
    holdTimer = 0;
    lastRequest = 0;
    SetWaitCursor(crDefault);
}

bool WaitCursorTimerRunning() { return holdTimer != 0; }

void InitializeWaitCursor() {
    mainThread = GetCurrentThreadId();
    WaitCursorEnabled = true;
    backgroundCount = 0;
}

void FinalizeWaitCursor() { WaitCursorTimerCheck(true); }

}  // namespace oracle
