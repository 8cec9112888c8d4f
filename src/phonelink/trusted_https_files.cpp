/*
 * Loads the trusted LAN HTTPS material from the data folder's trusted_https directory in a fixed
 * order. First settings.json is read and its host name validated, then fullchain.pem and
 * privkey.pem are read, and last verifyTrustedLANMaterial checks chain, key and name against the
 * given roots. Every file goes through readBoundedRegularFile, which checks type and size without
 * following links, opens without following links, and reads at most one byte past the limit. The
 * first failure is returned, and most carry a prefix naming the file concerned.
 */
#include "phonelink/trusted_https_files.h"

#include <nlohmann/json.hpp>

#include "phonelink/trusted_hostname.h"
#include "platform/files.h"
#include "util/path_text.h"

namespace {

// 4096 bytes for settings.json and 65536 for each PEM file, both inclusive.
constexpr int64_t kSettingsLimit = 4096;
constexpr int64_t kPEMLimit = 65536;

Result<FileInfo> examineWithoutFollowing(const std::filesystem::path& path) {
  Result<FileInfo> info = fileInfo(path, false);
  // Errors from here start with "lstat " and the full path; callers that do not prefix them pass
  // that start through.
  if (!info.ok()) return info.error().prefixed("lstat " + utf8Path(path) + ": ");
  return info;
}

Error wrongKindOrSize(const std::filesystem::path& path) {
  return Error("証明書ファイルの種類またはサイズが不正です: " + utf8Path(path.filename()));
}

// The "hostname" of settings.json; a JSON error is returned as the decoder gives it.
Result<std::string> settingsHostname(const std::string& settings) {
  try {
    nlohmann::json doc = nlohmann::json::parse(settings);
    if (!doc.is_object()) return Error("json: settings.json is not a JSON object");
    auto found = doc.find("hostname");
    // A missing or null "hostname" gives "", which validTrustedHostname rejects (one empty label),
    // so it reports as an invalid host name. A non-string value throws and becomes a "json: "
    // error.
    return found == doc.end() || found->is_null() ? std::string() : found->get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    return Error(std::string("json: ") + e.what());
  }
}

}  // namespace

Result<std::string> readBoundedRegularFile(const std::filesystem::path& path, int64_t limit) {
  Result<FileInfo> info = examineWithoutFollowing(path);
  if (!info.ok()) return info.error();
  // Empty files are refused. Because links are not followed, a symbolic link is not regular and
  // gets this same message.
  if (!info.value().isRegular || info.value().size < 1 || info.value().size > limit) {
    return wrongKindOrSize(path);
  }
  // Opened without following links too, so a swap after the check gains nothing.
  Result<File> file = File::open(path, File::Mode::ReadNoLinks);
  if (!file.ok()) return file.error().prefixed("open " + utf8Path(path) + ": ");
  // One byte more than the limit is requested, so a file that grew past the limit shows as filled
  // > limit instead of being cut. For example, with limit 5 a file that is now 6 bytes fills 6 and
  // is refused.
  std::string content(size_t(limit) + 1, '\0');
  size_t filled = 0;
  while (filled < content.size()) {
    Result<size_t> n = file.value().read(content.data() + filled, content.size() - filled);
    if (!n.ok()) return n.error().prefixed("read " + utf8Path(path) + ": ");
    // A read of zero bytes marks the end of the file.
    if (n.value() == 0) break;
    filled += n.value();
  }
  // The file may have changed since it was examined.
  if (filled < 1 || int64_t(filled) > limit) return wrongKindOrSize(path);
  content.resize(filled);
  return content;
}

Result<TrustedLANMaterial> loadTrustedLANMaterial(const std::filesystem::path& dataDir,
                                                  X509_STORE* roots) {
  std::filesystem::path folder = dataDir / "trusted_https";
  Result<std::string> settings = readBoundedRegularFile(folder / "settings.json", kSettingsLimit);
  if (!settings.ok()) return settings.error().prefixed("HTTPS設定を読み込めません: ");
  Result<std::string> hostname = settingsHostname(settings.value());
  // JSON errors come back unprefixed and start with "json: ".
  if (!hostname.ok()) return hostname.error();
  if (!validTrustedHostname(hostname.value())) return Error("HTTPS接続のホスト名が無効です");
  Result<std::string> chain = readBoundedRegularFile(folder / "fullchain.pem", kPEMLimit);
  if (!chain.ok()) return chain.error().prefixed("証明書チェーンを読み込めません: ");
  std::filesystem::path keyPath = folder / "privkey.pem";
  // If this examination fails, the bare "lstat ..." error is returned without the key prefix, so a
  // missing key reports that way.
  Result<FileInfo> keyInfo = examineWithoutFollowing(keyPath);
  if (!keyInfo.ok()) return keyInfo.error();
  Result<std::string> key = readBoundedRegularFile(keyPath, kPEMLimit);
  if (!key.ok()) return key.error().prefixed("秘密鍵を読み込めません: ");
  Result<TrustedIdentity> identity =
      verifyTrustedLANMaterial(chain.value(), key.value(), hostname.value(), roots);
  if (!identity.ok()) return identity.error();
  // The host name is copied; the identity is moved out of its result.
  return TrustedLANMaterial{hostname.value(), std::move(identity).value()};
}
