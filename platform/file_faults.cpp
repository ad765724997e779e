/*
 * Holds one process-wide hook and its context, and asks it which fault a file operation should
 * meet.
 */
#include "platform/files.h"

namespace pelvar {
namespace {

FileFaultHook faultHook = nullptr;
void* faultContext = nullptr;

}  // namespace

void SetFileFaultHook(FileFaultHook hook, void* context) {
    faultHook = hook;
    faultContext = context;
}

FileFault InjectedFileFault(FileOperation operation, const char* path) {
    // The hook gets an empty string for a null path.
    return faultHook ? faultHook(operation, path ? path : "", faultContext) : FileFault::None;
}

}  // namespace pelvar
