// The registry stand-in over SQLite. Keys form a tree in one table (a row per
// key with its parent); values live in a second table keyed by (key, name).
// Names use SQLite's NOCASE collation, which folds ASCII letters as the Win32
// registry does for the names this program writes. Only parameterised SQL.
#include "platform/registry/registry.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kestrane {
namespace {

// ON DELETE CASCADE only acts because Open turns foreign_keys on for each connection. SQLite
// treats NULL parents as distinct under UNIQUE, so the root rows rely on their fixed ids and
// INSERT OR IGNORE rather than on this constraint.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_keys("
    "  id INTEGER PRIMARY KEY,"
    "  parent INTEGER REFERENCES reg_keys(id) ON DELETE CASCADE,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS reg_values("
    "  key INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY(key, name));";

// The predefined roots and the names of their rows (parent NULL).
struct Root {
  HKEY handle;
  const char* name;
};
// The handle values fix the row ids: a root's id is its handle minus HKEY_CLASSES_ROOT plus 1, so
// these become ids 1 to 4, which RootId and Resolve assume.
constexpr Root kRoots[] = {{HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
                           {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
                           {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
                           {HKEY_USERS, "HKEY_USERS"}};

bool IsRoot(HKEY key) {
  for (const Root& r : kRoots)
    if (r.handle == key) return true;
  return false;
}

// A prepared statement that finalises itself.
class Stmt {
 public:
  // A failed prepare leaves a null statement; callers check ok() before binding, and finalising
  // null does nothing.
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  void Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void Bind(int i, std::string_view s) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before Step runs.
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  void BindBlob(int i, const uint8_t* data, uint32_t size) {
    // A zero-length blob must still be a blob, not NULL: pass a valid pointer.
    static const uint8_t kEmpty = 0;
    sqlite3_bind_blob(stmt_, i, size ? data : &kEmpty, static_cast<int>(size), SQLITE_TRANSIENT);
  }
  int Step() { return sqlite3_step(stmt_); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Splits on backslashes and drops empty parts, so doubled, leading or trailing separators add
// nothing and an empty path gives no parts. The <= bound lets the loop take the text after the
// last separator, then stop once start passes the end.
std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Creates each folder on the way to the file, shortest prefix first: for /x/y/f it makes /x, then
// /x/y. A folder that is already there is fine; a name with no slash, or only a leading one, needs
// nothing.
bool MakeFolders(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string dir = file.substr(0, slash);
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      std::string part = dir.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

class Registry {
 public:
  ~Registry() { Close(); }

  // With create, the whole walk runs in one transaction, so a failure part-way leaves none of the
  // new keys behind. Every success hands out a fresh handle, even for a key already open, and each
  // one stays in handles_ until closed or reset.
  long CreateKey(HKEY key, std::string_view sub_key, HKEY* result, bool create) {
    if (!result) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(mutex_);
    long rc = Open();
    if (rc != ERROR_SUCCESS) return rc;
    int64_t id = 0;
    rc = Resolve(key, &id);
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<std::string> parts = SplitKeyPath(sub_key);
    // An empty sub_key skips both walks and simply opens key again under a new handle.
    if (create && !parts.empty()) {
      if (!Begin()) return ERROR_CANTWRITE;
      for (const std::string& part : parts) {
        int64_t child = FindChild(id, part);
        if (child < 0) return Rollback(ERROR_CANTREAD);
        if (child == 0) {
          Stmt ins(db_, "INSERT INTO reg_keys(parent, name) VALUES(?1, ?2)");
          if (!ins.ok()) return Rollback(ERROR_CANTWRITE);
          ins.Bind(1, id);
          ins.Bind(2, part);
          if (ins.Step() != SQLITE_DONE) return Rollback(ERROR_CANTWRITE);
          child = sqlite3_last_insert_rowid(db_);
        }
        id = child;
      }
      if (!Commit()) return ERROR_CANTWRITE;
    } else {
      for (const std::string& part : parts) {
        int64_t child = FindChild(id, part);
        if (child < 0) return ERROR_CANTREAD;
        if (child == 0) return ERROR_FILE_NOT_FOUND;
        id = child;
      }
    }
    // Handles count up from 0x100 and are never reused, so a closed handle does not come back as a
    // new one.
    HKEY handle = next_handle_++;
    handles_[handle] = id;
    *result = handle;
    return ERROR_SUCCESS;
  }

  long CloseKey(HKEY key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (IsRoot(key)) return ERROR_SUCCESS;
    if (handles_.erase(key) == 0) return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
  }

  // With an empty sub_key the key itself is the target. Handles still open on it stay in handles_;
  // Resolve then finds no row and answers ERROR_KEY_DELETED.
  long DeleteKey(HKEY key, std::string_view sub_key) {
    std::lock_guard<std::mutex> lock(mutex_);
    long rc = Open();
    if (rc != ERROR_SUCCESS) return rc;
    int64_t id = 0;
    rc = Resolve(key, &id);
    if (rc != ERROR_SUCCESS) return rc;
    for (const std::string& part : SplitKeyPath(sub_key)) {
      int64_t child = FindChild(id, part);
      if (child < 0) return ERROR_CANTREAD;
      if (child == 0) return ERROR_FILE_NOT_FOUND;
      id = child;
    }
    // Reached only with an empty sub_key on a root: the root rows are never deleted.
    if (RootId(id)) return ERROR_ACCESS_DENIED;
    {
      // Only a key without children may go, which also keeps the cascade from removing a whole
      // subtree.
      Stmt q(db_, "SELECT 1 FROM reg_keys WHERE parent = ?1 LIMIT 1");
      if (!q.ok()) return ERROR_CANTREAD;
      q.Bind(1, id);
      int step = q.Step();
      if (step == SQLITE_ROW) return ERROR_ACCESS_DENIED;
      if (step != SQLITE_DONE) return ERROR_CANTREAD;
    }
    if (!Begin()) return ERROR_CANTWRITE;
    Stmt delv(db_, "DELETE FROM reg_values WHERE key = ?1");
    Stmt delk(db_, "DELETE FROM reg_keys WHERE id = ?1");
    if (!delv.ok() || !delk.ok()) return Rollback(ERROR_CANTWRITE);
    delv.Bind(1, id);
    delk.Bind(1, id);
    if (delv.Step() != SQLITE_DONE || delk.Step() != SQLITE_DONE) return Rollback(ERROR_CANTWRITE);
    if (!Commit()) return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
  }

  long QueryValue(HKEY key, std::string_view name, uint32_t* type, uint8_t* data, uint32_t* size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(mutex_);
    long rc = Open();
    if (rc != ERROR_SUCCESS) return rc;
    int64_t id = 0;
    rc = Resolve(key, &id);
    if (rc != ERROR_SUCCESS) return rc;
    Stmt q(db_, "SELECT type, data FROM reg_values WHERE key = ?1 AND name = ?2");
    if (!q.ok()) return ERROR_CANTREAD;
    q.Bind(1, id);
    q.Bind(2, name);
    int step = q.Step();
    if (step == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (step != SQLITE_ROW) return ERROR_CANTREAD;
    // The blob pointer is only valid while q lives, so the copy happens before return; for an
    // empty value it may be null, hence the length guard below.
    const void* blob = sqlite3_column_blob(q.get(), 1);
    uint32_t length = static_cast<uint32_t>(sqlite3_column_bytes(q.get(), 1));
    if (type) *type = static_cast<uint32_t>(sqlite3_column_int64(q.get(), 0));
    if (data) {
      // With a 4-byte buffer and an 8-byte value, *size becomes 8 and ERROR_MORE_DATA returns
      // without copying, so the caller can retry with 8 bytes.
      uint32_t room = *size;
      *size = length;
      if (room < length) return ERROR_MORE_DATA;
      if (length) std::memcpy(data, blob, length);
    } else if (size) {
      *size = length;
    }
    return ERROR_SUCCESS;
  }

  long SetValue(HKEY key, std::string_view name, uint32_t type, const uint8_t* data, uint32_t size) {
    if (!data && size) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(mutex_);
    long rc = Open();
    if (rc != ERROR_SUCCESS) return rc;
    int64_t id = 0;
    rc = Resolve(key, &id);
    if (rc != ERROR_SUCCESS) return rc;
    if (!Begin()) return ERROR_CANTWRITE;
    // Delete-then-insert so a value rewritten with other letter case takes the new spelling.
    Stmt del(db_, "DELETE FROM reg_values WHERE key = ?1 AND name = ?2");
    Stmt ins(db_, "INSERT INTO reg_values(key, name, type, data) VALUES(?1, ?2, ?3, ?4)");
    if (!del.ok() || !ins.ok()) return Rollback(ERROR_CANTWRITE);
    del.Bind(1, id);
    del.Bind(2, name);
    ins.Bind(1, id);
    ins.Bind(2, name);
    ins.Bind(3, type);
    ins.BindBlob(4, data, size);
    // Both statements run inside one transaction, so a failed insert also undoes the delete and
    // the old value survives.
    if (del.Step() != SQLITE_DONE || ins.Step() != SQLITE_DONE) return Rollback(ERROR_CANTWRITE);
    if (!Commit()) return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
  }

  long DeleteValue(HKEY key, std::string_view name) {
    std::lock_guard<std::mutex> lock(mutex_);
    long rc = Open();
    if (rc != ERROR_SUCCESS) return rc;
    int64_t id = 0;
    rc = Resolve(key, &id);
    if (rc != ERROR_SUCCESS) return rc;
    if (!Begin()) return ERROR_CANTWRITE;
    Stmt del(db_, "DELETE FROM reg_values WHERE key = ?1 AND name = ?2");
    if (!del.ok()) return Rollback(ERROR_CANTWRITE);
    del.Bind(1, id);
    del.Bind(2, name);
    if (del.Step() != SQLITE_DONE) return Rollback(ERROR_CANTWRITE);
    // sqlite3_changes reports the delete just stepped; it is read before COMMIT.
    bool found = sqlite3_changes(db_) > 0;
    if (!Commit()) return ERROR_CANTWRITE;
    return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    Close();
  }

 private:
  // Opens lazily on the first call after start or Reset. The schema and root rows are written in
  // one immediate transaction, and db_ is set only once all of it has committed, so a failure
  // leaves no half-open connection and the next call tries again.
  long Open() {
    if (db_) return ERROR_SUCCESS;
    std::string path = RegistryPath();
    if (path.empty() || !MakeFolders(path)) return ERROR_CANTOPEN;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      // sqlite3_open_v2 may return a handle even when it fails, so it is closed either way.
      sqlite3_close(db);
      return ERROR_CANTOPEN;
    }
    // Waits up to five seconds for another connection's lock before a statement reports busy.
    sqlite3_busy_timeout(db, 5000);
    // Rollback journal with full syncs: a kill at any point leaves the last
    // committed state. Settings are written a handful of times per run.
    if (sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;", nullptr, nullptr, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return ERROR_CANTOPEN;
    }
    bool ok = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const Root& r : kRoots) {
      if (!ok) break;
      sqlite3_stmt* s = nullptr;
      ok = sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO reg_keys(id, parent, name) VALUES(?1, NULL, ?2)", -1, &s,
                              nullptr) == SQLITE_OK;
      if (ok) {
        sqlite3_bind_int64(s, 1, static_cast<int64_t>(r.handle - HKEY_CLASSES_ROOT + 1));
        sqlite3_bind_text(s, 2, r.name, -1, SQLITE_STATIC);
        ok = sqlite3_step(s) == SQLITE_DONE;
      }
      sqlite3_finalize(s);
    }
    if (!ok || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      return ERROR_CANTOPEN;
    }
    db_ = db;
    return ERROR_SUCCESS;
  }

  // Clearing handles_ makes every handle from before a Reset answer ERROR_INVALID_HANDLE.
  void Close() {
    handles_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

  static bool RootId(int64_t id) { return id >= 1 && id <= static_cast<int64_t>(std::size(kRoots)); }

  // The key row a handle stands for, still present in the database.
  long Resolve(HKEY key, int64_t* id) {
    // Root handles need no lookup: Open inserts their rows whenever it connects.
    if (IsRoot(key)) {
      *id = static_cast<int64_t>(key - HKEY_CLASSES_ROOT + 1);
      return ERROR_SUCCESS;
    }
    auto it = handles_.find(key);
    if (it == handles_.end()) return ERROR_INVALID_HANDLE;
    Stmt q(db_, "SELECT 1 FROM reg_keys WHERE id = ?1");
    if (!q.ok()) return ERROR_CANTREAD;
    q.Bind(1, it->second);
    int step = q.Step();
    // A handle whose key was deleted, through this or another handle, still maps to an id, but the
    // row is gone.
    if (step == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (step != SQLITE_ROW) return ERROR_CANTREAD;
    *id = it->second;
    return ERROR_SUCCESS;
  }

  // The child's id, 0 when there is none, -1 on a database error.
  int64_t FindChild(int64_t parent, const std::string& name) {
    // name compares under NOCASE, so Foo finds foo.
    Stmt q(db_, "SELECT id FROM reg_keys WHERE parent = ?1 AND name = ?2");
    if (!q.ok()) return -1;
    q.Bind(1, parent);
    q.Bind(2, name);
    int step = q.Step();
    if (step == SQLITE_ROW) return sqlite3_column_int64(q.get(), 0);
    return step == SQLITE_DONE ? 0 : -1;
  }

  // IMMEDIATE takes the write lock at BEGIN, so any busy wait happens before a change is made.
  bool Begin() { return sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK; }
  bool Commit() {
    // A failed COMMIT is rolled back so the connection does not stay inside the transaction and
    // block the next Begin.
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  // Returns rc unchanged so callers can roll back and fail in one statement.
  long Rollback(long rc) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
  }

  // Every public method holds this lock for its whole run, covering db_, handles_ and
  // next_handle_.
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::map<HKEY, int64_t> handles_;
  HKEY next_handle_ = 0x100;
};

Registry& TheRegistry() {
  // Built on first use; its destructor closes the database at exit.
  static Registry registry;
  return registry;
}

}  // namespace

std::string RegistryPath() {
  const char* over = std::getenv("KESTRANE_REGISTRY");
  if (over && *over) return over;
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only when it is absolute; a relative or empty one falls back to HOME.
  // With neither usable the path is empty and Open answers ERROR_CANTOPEN.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    base = std::string(home) + "/.config";
  }
  return base + "/kestrane/registry.sqlite3";
}

void RegistryReset() { TheRegistry().Reset(); }

long RegCreateKey(HKEY key, std::string_view sub_key, HKEY* result) {
  return TheRegistry().CreateKey(key, sub_key, result, true);
}
// Opening is CreateKey without create, so a missing part answers ERROR_FILE_NOT_FOUND instead of
// being made.
long RegOpenKey(HKEY key, std::string_view sub_key, HKEY* result) {
  return TheRegistry().CreateKey(key, sub_key, result, false);
}
long RegCloseKey(HKEY key) { return TheRegistry().CloseKey(key); }
long RegDeleteKey(HKEY key, std::string_view sub_key) { return TheRegistry().DeleteKey(key, sub_key); }
long RegQueryValueEx(HKEY key, std::string_view value_name, uint32_t* type, uint8_t* data, uint32_t* size) {
  return TheRegistry().QueryValue(key, value_name, type, data, size);
}
long RegSetValueEx(HKEY key, std::string_view value_name, uint32_t type, const uint8_t* data, uint32_t size) {
  return TheRegistry().SetValue(key, value_name, type, data, size);
}
long RegDeleteValue(HKEY key, std::string_view value_name) { return TheRegistry().DeleteValue(key, value_name); }

}  // namespace kestrane
