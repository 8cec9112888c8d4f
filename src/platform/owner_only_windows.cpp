#include "platform/owner_only_windows.h"

#include <sddl.h>

#include <memory>
#include <random>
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

Result<std::filesystem::path> createWithUniqueName(
    const std::filesystem::path& parent, const std::string& prefix,
    const std::function<DWORD(const std::filesystem::path&)>& create) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
  DWORD err = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[pick(random)]);
    std::filesystem::path candidate = parent / name;
    err = create(candidate);
    if (err == 0) return candidate;
    if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) break;
  }
  return Error(systemErrorText(err));
}
