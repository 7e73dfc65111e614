/*
 * Keeps the recent list in two vectors: stored_ mirrors the settings slots, and items_ holds the
 * pairs whose files exist. Load copies stored_ into items_ unfiltered. Add rewrites every slot
 * through Store and then filters items_ with Prune.
 */
#include "app/recent_models.h"

#include <algorithm>
#include <filesystem>

#include "app/settings_store.h"
#include "archives/entry_reference.h"
#include "core/paths.h"

namespace kestrane {

namespace {

// A name as an absolute path (an entry reference keeps its form, its
// container made absolute); empty stays empty.
std::string Absolute(const std::string& name) {
  // Returns an empty name at once, so an empty skin never becomes the current folder.
  if (name.empty()) return name;
  std::string container, entry;
  // Only the container is made absolute; the entry part keeps its form.
  if (SplitEntryReference(name, container, entry)) return MakeEntryReference(Absolute(container), entry);
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(name, error);
  // If absolute() fails the name is kept as given; lexically_normal drops . and .. parts without
  // touching the disk.
  return error ? name : path.lexically_normal().string();
}

}  // namespace

TRecentModels::TRecentModels(QObject* owner, TCustomKey* key) : QObject(owner) {
  setObjectName(QStringLiteral("RecentModels"));
  for (int i = 1; i <= kMax; ++i) {
    models_.push_back(new TVariantProfile(this, QStringLiteral("RecentModel%1").arg(i), key));
    skins_.push_back(new TVariantProfile(this, QStringLiteral("RecentSkin%1").arg(i), key));
  }
}

void TRecentModels::Load() {
  stored_.clear();
  items_.clear();
  std::vector<TRecentModel> items;
  for (int i = 0; i < kMax; ++i) {
    std::string model = models_[i]->GetValue().AsString();
    // The first empty model ends the read, so slots after a gap are ignored.
    if (model.empty()) break;
    items.push_back({model, skins_[i]->GetValue().AsString()});
  }
  stored_ = std::move(items);
  items_ = stored_;
}

void TRecentModels::Store() {
  for (int i = 0; i < kMax; ++i) {
    // Slots past the list's end are written empty, so a shorter list erases the old tail in the
    // store.
    const bool used = i < static_cast<int>(stored_.size());
    models_[i]->SetValue(TVariant(used ? stored_[i].Model : std::string()));
    skins_[i]->SetValue(TVariant(used ? stored_[i].Skin : std::string()));
  }
}

void TRecentModels::Add(const std::string& model, const std::string& skin) {
  const TRecentModel entry{Absolute(model), Absolute(skin)};
  // An equal pair is removed first, so reopening moves it to the front; the same model with
  // another skin is a different pair, and both stay.
  stored_.erase(std::remove(stored_.begin(), stored_.end(), entry), stored_.end());
  stored_.insert(stored_.begin(), entry);
  if (stored_.size() > static_cast<size_t>(kMax)) stored_.resize(kMax);
  Store();
  Prune();
}

void TRecentModels::Prune() {
  // A map is kept as an entry reference: its WAD must be there.
  auto there = [](const TRecentModel& r) {
    std::string container, entry;
    // For an entry reference only the container file is checked, not the entry inside it.
    return FileExists(SplitEntryReference(r.Model, container, entry) ? container : r.Model);
  };
  items_.clear();
  std::copy_if(stored_.begin(), stored_.end(), std::back_inserter(items_), there);
}

}  // namespace kestrane
