#include "platform/owner_only_windows.h"

#include <sddl.h>

#include <memory>
#include <string>

#include "platform/wide_text_windows.h"

namespace {

// The current user's SID as text (S-1-5-21-...).
Result<std::wstring> currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return Error(systemErrorText(GetLastError()));
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
  bool read = GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
  DWORD err = GetLastError();
  CloseHandle(token);
  if (!read) return Error(systemErrorText(err));
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
    return Error(systemErrorText(GetLastError()));
  }
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

}  // namespace

Result<OwnerOnly> OwnerOnly::forCurrentUser() {
  Result<std::wstring> sid = currentUserSid();
  if (!sid.ok()) return sid.error();
  // D:P = protected list; OICI = inherited by files and folders inside; FA = all access.
  std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid.value() + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return Error(systemErrorText(GetLastError()));
  }
  return OwnerOnly(descriptor);
}

OwnerOnly::OwnerOnly(PSECURITY_DESCRIPTOR descriptor) : descriptor_(descriptor) {
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

OwnerOnly::OwnerOnly(OwnerOnly&& other) noexcept : OwnerOnly(other.descriptor_) {
  other.descriptor_ = nullptr;
}

OwnerOnly::~OwnerOnly() {
  if (descriptor_ != nullptr) LocalFree(descriptor_);
}
