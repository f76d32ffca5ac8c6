// The items of a confirmed deletion on a server's tab.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/remote_actions.h"
#include "support/growth.h"

namespace bl {
namespace {

constexpr const char* ROOT = "/REMOTE/sftp/nas_22";

RemoteLocation nas() {
  RemoteParams params;
  params.host = "nas";
  params.root_path = "/srv";
  return RemoteLocation{params, ROOT, nullptr};
}

// A server tab on its root with `files` files and one folder, "docs".
TabState server_tab(std::size_t files) {
  TabState tab;
  tab.path = ROOT;
  tab.location = nas();
  const auto folder = std::make_shared<const std::string>(ROOT);
  const auto row = [&](std::string name, bool is_dir) {
    PaneEntry entry;
    entry.name = std::move(name);
    entry.folder = folder;
    entry.is_dir = is_dir;
    tab.entries.push_back(std::move(entry));
  };
  row("docs", true);
  for (std::size_t i = 0; i < files; ++i) row(fmt::format("f{:06}", i), false);
  return tab;
}

TEST(RemoteDelete, ItemsAreFoldersWhereTheRowsSaySo) {
  const TabState tab = server_tab(2);
  const auto items = remote_delete_items(nas(), tab, {std::string(ROOT) + "/docs/", std::string(ROOT) + "/f000001",
                                                      std::string(ROOT) + "/gone"});
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].remote_path, "/srv/docs");
  EXPECT_TRUE((*items)[0].is_folder);
  EXPECT_EQ((*items)[1].remote_path, "/srv/f000001");
  EXPECT_FALSE((*items)[1].is_folder);
  EXPECT_FALSE((*items)[2].is_folder);  // no longer listed: deleted as a file

  EXPECT_FALSE(remote_delete_items(nas(), tab, {std::string(ROOT) + "/f000000", "/elsewhere/x"}));
}

// Delete on a server tab with every row selected: the rows are looked up once each.
TEST(RemoteDelete, ItemsOfAWholeSelectionGrowWithItsSize) {
  const double growth = growth_from_1000_to_10000([](std::size_t count) -> std::function<void()> {
    auto tab = std::make_shared<TabState>(server_tab(count));
    select_all(*tab);
    auto paths = std::make_shared<std::vector<std::string>>(selected_paths(*tab));
    return [tab, paths, count] {
      const auto items = remote_delete_items(nas(), *tab, *paths);
      ASSERT_TRUE(items);
      EXPECT_EQ(items->size(), count + 1);
    };
  });
  EXPECT_LT(growth, LINEAR_GROWTH_BOUND);
}

}  // namespace
}  // namespace bl
