#include "app/recent_models.h"

#include <algorithm>

#include "app/settings_store.h"
#include "archives/entry_reference.h"
#include "core/paths.h"

namespace kestrane {

TRecentModels::TRecentModels(QObject* owner, TCustomKey* key) : QObject(owner) {
  setObjectName(QStringLiteral("RecentModels"));
  for (int i = 1; i <= kMax; ++i) {
    models_.push_back(new TVariantProfile(this, QStringLiteral("RecentModel%1").arg(i), key));
    skins_.push_back(new TVariantProfile(this, QStringLiteral("RecentSkin%1").arg(i), key));
  }
}

void TRecentModels::Load() {
  items_.clear();
  std::vector<TRecentModel> items;
  for (int i = 0; i < kMax; ++i) {
    std::string model = models_[i]->GetValue().AsString();
    if (model.empty()) break;
    items.push_back({model, skins_[i]->GetValue().AsString()});
  }
  items_ = std::move(items);
}

void TRecentModels::Store() {
  for (int i = 0; i < kMax; ++i) {
    const bool used = i < static_cast<int>(items_.size());
    models_[i]->SetValue(TVariant(used ? items_[i].Model : std::string()));
    skins_[i]->SetValue(TVariant(used ? items_[i].Skin : std::string()));
  }
}

void TRecentModels::Add(const std::string& model, const std::string& skin) {
  const TRecentModel entry{model, skin};
  items_.erase(std::remove(items_.begin(), items_.end(), entry), items_.end());
  items_.insert(items_.begin(), entry);
  if (items_.size() > static_cast<size_t>(kMax)) items_.resize(kMax);
  Store();
}

void TRecentModels::Prune() {
  const size_t before = items_.size();
  // A map is kept as an entry reference: its WAD must still be there.
  auto gone = [](const TRecentModel& r) {
    std::string container, entry;
    return !FileExists(SplitEntryReference(r.Model, container, entry) ? container : r.Model);
  };
  items_.erase(std::remove_if(items_.begin(), items_.end(), gone), items_.end());
  if (items_.size() != before) Store();
}

}  // namespace kestrane
