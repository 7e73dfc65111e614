// The messages in the user's language: every text of the message tables has
// its entry in the Greek catalogue (a message added later without one is
// caught here), the catalogue gives the program's Greek texts, and a test
// program runs with LANGUAGE=el (set by CTest for every test).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archives/archive_messages.h"
#include "core/tr.h"
#include "scene/scene_messages.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The texts of every *_messages.h table: each constant's string literals joined.
std::vector<std::pair<std::string, std::string>> TableTexts() {
  std::vector<std::pair<std::string, std::string>> out;
  const std::regex constant(R"re(inline\s+constexpr\s+const\s+char\s*\*\s*(\w+)\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);)re");
  const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
  for (const auto& folder : fs::directory_iterator(KESTRANE_SOURCE_DIR)) {
    if (!folder.is_directory()) continue;
    for (const auto& file : fs::directory_iterator(folder.path())) {
      const std::string name = file.path().filename().string();
      if (!name.ends_with("_messages.h")) continue;
      const std::string text = ReadText(file.path());
      for (std::sregex_iterator m(text.begin(), text.end(), constant), end; m != end; ++m) {
        const std::string literals = (*m)[2];
        std::string joined;
        for (std::sregex_iterator l(literals.begin(), literals.end(), literal); l != end; ++l) joined += (*l)[1];
        out.push_back({name + " " + (*m)[1].str(), joined});
      }
    }
  }
  return out;
}

// The msgids of a catalogue, as written (C escapes kept, lines joined).
std::set<std::string> CatalogueIds(const fs::path& po) {
  std::set<std::string> ids;
  std::istringstream in(ReadText(po));
  std::string line, id;
  bool in_id = false;
  const std::regex quoted(R"re(^(?:msgid\s+)?"(.*)"\s*$)re");
  while (std::getline(in, line)) {
    std::smatch m;
    if (line.rfind("msgid ", 0) == 0 && std::regex_match(line, m, quoted)) {
      in_id = true;
      id = m[1];
    } else if (in_id && line.rfind("\"", 0) == 0 && std::regex_match(line, m, quoted)) {
      id += m[1];
    } else if (in_id) {
      ids.insert(id);
      in_id = false;
    }
  }
  return ids;
}

TEST(Messages, EveryTableTextHasItsGreekEntry) {
  const auto texts = TableTexts();
  ASSERT_GT(texts.size(), 50u) << "the tables were not found under " << KESTRANE_SOURCE_DIR;
  const std::set<std::string> ids = CatalogueIds(fs::path(KESTRANE_SOURCE_DIR) / "po" / "el.po");
  for (const auto& [where, text] : texts)
    EXPECT_TRUE(ids.count(text)) << where << ": \"" << text << "\" is not in po/el.po";
}

TEST(Messages, TheGreekCatalogueGivesTheProgramsTexts) {
  // CTest runs every test program with LANGUAGE=el; run by hand, set it.
  const char* language = std::getenv("LANGUAGE");
  if (!language || std::string(language) != "el") GTEST_SKIP() << "LANGUAGE=el not set";
  EXPECT_STREQ(Tr(msg::kWadWrongType), "Το αρχείο είναι ακατάλληλου τύπου");
  EXPECT_STREQ(Tr(msg::kWadLumpNotFound), "Η καταχώρηση δεν βρέθηκε στο αρχείο WAD");
  EXPECT_STREQ(Tr(msg::kFileWrongType), "Το αρχείο %s είναι ακατάλληλου τύπου");
  EXPECT_STREQ(Tr(msg::kMapNotFound), "Ο χάρτης %s δεν βρέθηκε στο αρχείο %s.");
  EXPECT_STREQ(Tr(msg::kUnknownPictureType), "Άγνωστος τύπος εικόνας: %s");
  EXPECT_STREQ(Tr(msg::kWadUnsuitable), "Το αρχείο %s είναι ακατάλληλου τύπου");
  // English texts of the program stay as they are; unknown ids pass through.
  EXPECT_STREQ(Tr("Stream read error"), "Stream read error");
  EXPECT_STREQ(Tr("no such message at all"), "no such message at all");
  EXPECT_EQ(fs::path(MessageCatalogueFolder()).filename(), "locale");
}

}  // namespace
}  // namespace kestrane
