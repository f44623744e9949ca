#include "accounts/account_view.h"

#include "accounts/account_record.h"
#include "core/constants.h"
#include "core/stamped_cache.h"

namespace zarn {

std::shared_ptr<const AccountView> AccountView::of(const QJsonObject& root) {
  auto view = std::make_shared<AccountView>();
  view->root = root;
  const QJsonValue list = root.value(QLatin1String(kAccountsRootKey));
  view->listIsArray = list.isArray();
  if (!view->listIsArray) {
    return view;
  }
  view->accounts = list.toArray();
  view->positions.reserve(view->accounts.size());
  const QString nameKey = QLatin1String(kRecordUserName);
  const QString defaultKey = QLatin1String(kRecordDefault);
  for (int i = 0; i < view->accounts.size(); ++i) {
    const QJsonValue element = view->accounts.at(i);
    if (!element.isObject()) {
      if (view->firstNonObject < 0) view->firstNonObject = i;
      if (view->firstWithoutName < 0) view->firstWithoutName = i;
      continue;
    }
    const QJsonObject record = element.toObject();
    const auto name = record.constFind(nameKey);
    if (name == record.constEnd()) {
      if (view->firstWithoutName < 0) view->firstWithoutName = i;
    } else if (view->firstWithoutName < 0 && !view->positions.contains(name.value().toString())) {
      view->positions.insert(name.value().toString(), i);
    }
    if (view->defaultPosition < 0 && view->firstNonObject < 0 &&
        record.value(defaultKey) == QJsonValue(true)) {
      view->defaultPosition = i;
    }
  }
  return view;
}

namespace {

// One entry per container path this process has read (normally one: the
// home directory's).
StampedCache<std::shared_ptr<const AccountView>> g_kept(16);

}  // namespace

std::shared_ptr<const AccountView> keptAccountView(const QString& path, const struct stat& info) {
  std::shared_ptr<const AccountView> view;
  g_kept.find(path, info, &view);
  return view;
}

void keepAccountView(const QString& path, const struct stat& info,
                     std::shared_ptr<const AccountView> view) {
  g_kept.keep(path, info, std::move(view));
}

}  // namespace zarn
