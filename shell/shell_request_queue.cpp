// The shell request queue: adding, and running the oldest request through
// ShellExecuteA.
#include "shell/shell_request_queue.h"

#include <cstring>

#include "platform/win32/shell32.h"
#include "platform/win32/user32.h"
#include "platform/win32/win32.h"

// Turns queued requests into ShellExecuteA calls, one for each RunNext. Add copies the caller's
// texts into a heap record that the queue then owns. RunNext takes the oldest record out before
// launching it and deletes it whatever the shell answers, so a failed request is not retried.
// Records still waiting at the end are freed by the destructor.
ShellRequestQueue g_shellRequests;

namespace {

constexpr INT kShowEdit = 13;

// The first call answers the size with the terminator, the second the length without it: 8, then 7
// for C:\Game. A second answer not below the size means the directory grew in between, and gives
// an empty string.
std::string CurrentDirectory() {
  const DWORD needed = GetCurrentDirectoryA(0, nullptr);
  if (needed == 0) return std::string();
  std::string directory(needed, '\0');
  const DWORD length = GetCurrentDirectoryA(needed, directory.data());
  directory.resize(length < needed ? length : 0);
  return directory;
}

}  // namespace

ShellRequestQueue::~ShellRequestQueue() {
  while (Request** slot = queue_.Front()) {
    delete *slot;
    queue_.AdvanceRead();
  }
}

bool ShellRequestQueue::Add(int32_t kind, const char* path, const char* arguments) {
  if (path == nullptr || queue_.IsFull()) return false;
  Request* request = new Request;
  request->kind = kind;
  request->path = path;
  // Keeps null apart from an empty text: for kRun, null arguments reach the shell as null.
  if (arguments != nullptr) {
    request->arguments = arguments;
    request->hasArguments = true;
  }
  *queue_.PushSlot() = request;
  return true;
}

bool ShellRequestQueue::RunNext() {
  Request** slot = queue_.Front();
  if (slot == nullptr) return false;
  busy_ = 1;
  Request* request = *slot;
  queue_.AdvanceRead();

  const std::string& path = request->path;
  lastFullPath_ = path.find(':') != std::string::npos ? path : CurrentDirectory() + "\\" + path;
  const size_t lastSeparator = lastFullPath_.rfind('\\');
  const std::string directory = lastSeparator == std::string::npos ? "." : lastFullPath_.substr(0, lastSeparator + 1);
  const char* arguments = request->hasArguments ? request->arguments.c_str() : nullptr;

  HINSTANCE result = nullptr;
  bool called = true;
  switch (request->kind) {
    case kEdit:
      result = ShellExecuteA(nullptr, "edit", path.c_str(), nullptr, directory.c_str(), kShowEdit);
      break;
    case kOpen:
      result = ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      break;
    case kRun:
      result = ShellExecuteA(nullptr, "open", lastFullPath_.c_str(), arguments, directory.c_str(), SW_SHOWNORMAL);
      break;
    case kPrint:
      result = ShellExecuteA(nullptr, "print", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      break;
    default:
      // Kind 2 launches nothing: not a success the main loop could wait on.
      called = false;
      break;
  }
  const bool success = called && reinterpret_cast<intptr_t>(result) > 32;
  // path refers into the request, so the delete must come after the last launch call.
  delete request;
  busy_ = 0;
  return success;
}
