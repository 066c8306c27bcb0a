// Entry points of our record manager DLL, bound by name by the Btrieve engine.
#include <windows.h>

#include <mutex>

#include "btrieve/engines/BtrieveApi.h"
#include "platform/TestPoints.h"
#include "standins/btrieve/RecordManager.h"

namespace {

std::mutex& CallLock() {
    static std::mutex lock;
    return lock;
}

wbtrv::RecordManager& Manager() {
    static wbtrv::RecordManager manager;
    return manager;
}

// Every entry point does its work here, under the call lock: no C++ exception leaves the
// record manager. Its caller runs a C++ runtime of its own (every module of the tree links its
// own), and often calls from a destructor (the stop as a program's last session goes): an
// exception of this runtime reaching it there ended the program with "terminate called
// without an active exception".
template <class Work>
int16_t Guarded(Work&& work) {
    try {
        std::lock_guard<std::mutex> guard(CallLock());
        return work();
    } catch (const std::bad_alloc&) {
        return btrieve::StatusDiskFull;
    } catch (...) {
        return btrieve::StatusIoError;
    }
}

int16_t Run(uint16_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength, void* keyBuffer,
            uint8_t keyLength, int8_t keyNumber, const wbtrv::ClientKey& client) {
    wbtrv::CallArgs args{operation,
                         static_cast<uint8_t*>(positionBlock),
                         static_cast<uint8_t*>(dataBuffer),
                         dataLength,
                         static_cast<uint8_t*>(keyBuffer),
                         keyLength,
                         keyNumber};
    return Guarded([&] { return Manager().Call(args, client); });
}

}  // namespace

extern "C" {

__declspec(dllexport) int16_t WINAPI BTRCALL(uint16_t operation, void* positionBlock, void* dataBuffer,
                                             uint32_t* dataLength, void* keyBuffer, uint8_t keyLength,
                                             int8_t keyNumber) {
    return Run(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength, keyNumber,
               wbtrv::DefaultClient());
}

__declspec(dllexport) int16_t WINAPI BTRCALLID(uint16_t operation, void* positionBlock, void* dataBuffer,
                                               uint32_t* dataLength, void* keyBuffer, uint8_t keyLength,
                                               int8_t keyNumber, uint8_t* clientId) {
    if (!clientId) return btrieve::StatusInvalidOperation;
    return Run(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength, keyNumber,
               wbtrv::ClientFromId(clientId));
}

__declspec(dllexport) int16_t WINAPI WBTRVINIT(char* /*options*/) {
    return Guarded([] { return Manager().Init(); });
}

// The stop reaches test point "record-manager.stopping": there a test makes it fail.
__declspec(dllexport) int16_t WINAPI WBTRVSTOP() {
    return Guarded([] {
        platform::TestPoint("record-manager.stopping");
        return Manager().StopAll();
    });
}

// The detach reaches test point "record-manager.detached": there a test makes the detach of a
// client library fault, as the program that loaded it frees it or ends.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) platform::TestPoint("record-manager.detached");
    return TRUE;
}

}  // extern "C"
