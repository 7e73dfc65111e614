#include "core/tr.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace kestrane {

namespace {

constexpr const char* kDomain = "kestrane";

bool HasCatalogues(const std::filesystem::path& folder) {
  std::error_code error;
  return std::filesystem::is_directory(folder, error);
}

std::string FindCatalogueFolder() {
  if (const char* dir = std::getenv("KESTRANE_LOCALEDIR"); dir && *dir) return dir;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
#ifdef KESTRANE_BUILD_LOCALEDIR
  // A program of the build tree reads the catalogues built beside it.
  const std::filesystem::path build = KESTRANE_BUILD_LOCALEDIR;
  const std::string root = build.parent_path().string() + "/";
  if (!error && self.string().compare(0, root.size(), root) == 0 && HasCatalogues(build)) return build.string();
#endif
  // Installed: PREFIX/bin/program beside PREFIX/share/locale.
  if (!error) {
    const std::filesystem::path beside = self.parent_path().parent_path() / "share" / "locale";
    if (HasCatalogues(beside)) return beside.string();
  }
#ifdef KESTRANE_INSTALL_LOCALEDIR
  return KESTRANE_INSTALL_LOCALEDIR;
#else
  return "/usr/share/locale";
#endif
}

bool IsPlainC(const char* locale) {
  return !locale || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
}

void SetUpCatalogues() {
  // glibc reads LANGUAGE only when the messages locale is not "C": a program
  // started with no LANG at all (CI, env -i) takes the environment's locale,
  // and when that is plain C, C.UTF-8, so LANGUAGE=el still gives Greek.
  if (IsPlainC(std::setlocale(LC_MESSAGES, nullptr))) {
    const char* from_environment = std::setlocale(LC_MESSAGES, "");
    if (IsPlainC(from_environment)) std::setlocale(LC_MESSAGES, "C.UTF-8");
  }
  bindtextdomain(kDomain, FindCatalogueFolder().c_str());
  // Messages are UTF-8 whatever the character locale is.
  bind_textdomain_codeset(kDomain, "UTF-8");
}

std::once_flag g_set_up;

}  // namespace

const char* Tr(const char* msgid) {
  if (!msgid || !*msgid) return msgid;
  std::call_once(g_set_up, SetUpCatalogues);
  return dgettext(kDomain, msgid);
}

std::string Tr(const std::string& msgid) { return Tr(msgid.c_str()); }

std::string MessageCatalogueFolder() {
  std::call_once(g_set_up, SetUpCatalogues);
  const char* dir = bindtextdomain(kDomain, nullptr);
  return dir ? dir : std::string();
}

}  // namespace kestrane
