/*
 * Drives the delete, message and properties dialogs through a real ImGui frame loop and checks
 * both the text they draw and the file requests they emit. A test puts a Dialog into the probe,
 * settles it, looks for strings in the drawn text, then presses keys or clicks a footer button.
 * Confirming a delete must leave one request and an empty dialog, while closing by another button
 * must leave no request. Other tests call the dialog builders or the list widget directly to check
 * permanence, size and cost.
 */
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "dialog_probe.h"
#include "support/await_rows.h"
#include "support/growth.h"
#include "support/temp_dir.h"

namespace bl {

namespace {

bool shows(const DialogUi& d, const std::string& text) { return d.drawn.find(text) != std::string::npos; }

TEST(DeleteDialog, PermanentAndRecycleBinVariants) {
  struct Case {
    bool permanent;
    const char* title;
  };
  for (const Case c : {Case{true, "Suppression definitive"}, Case{false, "Mettre a la corbeille"}}) {
    DialogUi d;
    d.dialog = Dialog{Dialog::DeleteConfirm{{"/data/a.txt", "/data/b"}, Side::Right, c.permanent}};
    d.settle();
    EXPECT_TRUE(shows(d, c.title));
    // Comparing with the flag checks both ways: the warning must appear for a permanent delete and
    // must be absent for the recycle bin.
    EXPECT_EQ(shows(d, "Cette action est irreversible."), c.permanent);
    EXPECT_TRUE(shows(d, "Confirmer la suppression de 2 element(s) :"));
    EXPECT_TRUE(shows(d, "/data/a.txt"));
    // Enter confirms nothing here.
    d.key(GLFW_KEY_ENTER);
    EXPECT_TRUE(d.requests.empty());
    // The offset counts from the footer's right end, so 4 lands on the rightmost button, which
    // confirms.
    d.click(d.footer("dialog_delete", 4));
    ASSERT_EQ(d.requests.size(), 1u);
    EXPECT_EQ(d.requests[0], (FileOpRequest{FileOpRequest::Delete{{"/data/a.txt", "/data/b"}, Side::Right, c.permanent}}));
    EXPECT_FALSE(d.dialog);
  }
}

// Either cause is enough: the flag makes a local delete permanent, and a remote location does so
// even with the flag false. Only local with false goes to the recycle bin.
TEST(DeleteDialog, ARemoteTabAlwaysDeletesPermanently) {
  TabState local;
  TabState remote;
  remote.location = RemoteLocation{};
  const auto permanent = [](const Dialog& d) { return std::get<Dialog::DeleteConfirm>(d.value).permanent; };
  EXPECT_FALSE(permanent(delete_confirm_for(local, {"/a"}, Side::Left, false)));
  EXPECT_TRUE(permanent(delete_confirm_for(local, {"/a"}, Side::Left, true)));
  EXPECT_TRUE(permanent(delete_confirm_for(remote, {"/REMOTE/ftp/h_21/a"}, Side::Right, false)));
}

// A remote item is named by its server address, never by the tab's pseudo-path; the request
// still carries the pseudo-path the delete maps.
TEST(DeleteDialog, ARemoteItemIsNamedByItsServerAddress) {
  RemoteParams params;
  params.host = "127.0.0.1";
  params.username = "ann";
  params.root_path = "/dav/";
  params.port = 47111;
  params.insecure_http = true;
  params.protocol = RemoteProtocol::WebDav;
  TabState remote;
  remote.location = RemoteLocation{std::move(params), "/REMOTE/webdav/127.0.0.1_47111", nullptr};
  DialogUi d;
  // The tab's pseudo-path prefix gives way to the server address: "/site" joined to the root
  // "/dav/" must read "/dav/site", with one slash. The flag is false here, yet the request checked
  // below is permanent because the tab is remote.
  d.dialog = delete_confirm_for(remote, {"/REMOTE/webdav/127.0.0.1_47111/site"}, Side::Left, false);
  d.settle();
  EXPECT_TRUE(shows(d, "http://ann@127.0.0.1:47111/dav/site")) << d.drawn;
  EXPECT_FALSE(shows(d, "/REMOTE/")) << d.drawn;
  d.click(d.footer("dialog_delete", 4));
  ASSERT_EQ(d.requests.size(), 1u);
  EXPECT_EQ(d.requests[0],
            (FileOpRequest{FileOpRequest::Delete{{"/REMOTE/webdav/127.0.0.1_47111/site"}, Side::Left, true}}));
}

TEST(DeleteDialog, TheListScrollsWithinAtMost160Points) {
  ImguiHarness ui;
  const std::vector<std::string> few = {"/a", "/b"};
  std::vector<std::string> many;
  for (int i = 0; i < 60; ++i) many.push_back("/data/file_" + std::to_string(i));
  Rect small, large;
  ItemLines few_lines, many_lines;
  ui.frame_in_window([&] {
    // Both lists are drawn in one window, so an ID scope keeps the widgets of the first apart from
    // those of the second.
    ImGui::PushID("few");
    delete_items_list(few_lines, few);
    small = ImguiHarness::last_item();
    ImGui::PopID();
    delete_items_list(many_lines, many);
    large = ImguiHarness::last_item();
  });
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // Two rows take two line heights with spacing, less the spacing that would follow the last row.
  EXPECT_NEAR(small.max.y - small.min.y, 2 * line - ImGui::GetStyle().ItemSpacing.y, 1);
  EXPECT_NEAR(large.max.y - large.min.y, pt(160), 1);

  // In the dialog the footer stays below the list and can be reached: Cancel deletes nothing.
  DialogUi d;
  d.dialog = Dialog{Dialog::DeleteConfirm{many, Side::Left, false}};
  d.settle();
  // Cancel sits left of the confirm button, so its offset is the confirm button's width plus one
  // item spacing plus 4. The label must match the one drawn for the recycle bin, or the click
  // lands elsewhere.
  const float confirm = icon_text_button_width("trash-2", "Corbeille");
  d.click(d.footer("dialog_delete", confirm + ImGui::GetStyle().ItemSpacing.x + 4));
  EXPECT_FALSE(d.dialog);
  EXPECT_TRUE(d.requests.empty());
}

// The lines are measured once per opening, and again when the font size changes (a zoom).
TEST(DeleteDialog, TheListIsAsWideAsItsLongestPathAtTheShownSize) {
  ImguiHarness ui;
  const std::vector<std::string> items = {"/a", "/data/a rather long folder name/and a longer file name.txt", "/b"};
  ItemLines lines;
  float width = 0, expected = 0;
  const auto draw = [&](float points) {
    // Twice: a size the atlas lacks is built for the next frame.
    ui.frames(2, ImguiHarness::in_window([&] {
      ImGui::PushFont(font(Face::SansRegular, points));
      // The child is far narrower than the long path, so a list that merely filled the space
      // available would come out near 40 and fail.
      ImGui::BeginChild("narrow", ImVec2(40, 300));
      delete_items_list(lines, items);
      width = ImguiHarness::last_item().max.x - ImguiHarness::last_item().min.x;
      expected = ImGui::CalcTextSize(items[1].c_str()).x;
      ImGui::EndChild();
      ImGui::PopFont();
    }));
  };
  draw(13);
  EXPECT_NEAR(width, expected, 1);
  const float small = width;
  draw(26);
  EXPECT_NEAR(width, expected, 1);
  // 26 is twice 13, so the width should about double; 1.8 leaves room for glyph rounding. A width
  // kept from the first size would fail.
  EXPECT_GT(width, small * 1.8f) << "measured again at the new size";
}

// Ctrl+A then Delete in a big folder: the frame the confirmation opens in makes and measures
// the lines in view, not every path.
TEST(DeleteDialog, ItsOpeningFrameCostsTheSameWhateverTheSelectionsSize) {
  const double growth = growth_from_1000_to_10000([](std::size_t count) -> std::function<void()> {
    // Shared pointers keep the harness and the dialog alive in the returned function, after this
    // set-up has ended.
    auto ui = std::make_shared<ImguiHarness>();
    auto dialog = std::make_shared<std::optional<Dialog>>();
    std::vector<std::string> items;
    for (std::size_t i = 0; i < count; ++i) items.push_back("/data/a folder/file_" + std::to_string(i) + ".txt");
    // Drawn without the probe's text log, which has every clipped list draw all its rows.
    const ImguiHarness::Body body = [dialog] { show_open_dialog(*dialog, DialogBodies{}); };
    // Frames without a dialog come first, so start-up work is done before the dialog is set and
    // the returned function draws its opening frame.
    ui->frames(3, body);
    *dialog = Dialog{Dialog::DeleteConfirm{std::move(items), Side::Left, false}};
    return [ui, body] { ui->frame(body); };
  });
  EXPECT_LT(growth, CONSTANT_GROWTH_BOUND);
}

TEST(MessageDialog, AnEmptyTextStillHasItsHeaderAndOk) {
  DialogUi d;
  d.dialog = Dialog{Dialog::Message{"Cannot rename", ""}};
  d.settle();
  EXPECT_TRUE(shows(d, "Cannot rename"));
  d.click(d.footer("dialog_message", 4));
  EXPECT_FALSE(d.dialog);
  EXPECT_TRUE(d.requests.empty());
}

TEST(PropertiesDialog, CountsAndTextsOnATemporaryTree) {
  TempDir dir;
  const std::string file = dir.write("notes.txt", "12345").string();
  dir.write("empty.txt", "");
  const std::string folder = dir.mkdir("photos").string();
  // These 4096 bytes lie one level down and must not show up in the folder's size, which stays 0
  // below.
  dir.write("photos/big.bin", std::string(4096, 'x'));
  const TabState tab = listed_tab(dir.str());

  const Dialog of_file = properties_for(tab, file);
  const auto& p = std::get<Dialog::Properties>(of_file.value);
  EXPECT_EQ(p.items, std::vector<std::string>{file});
  EXPECT_EQ(p.files, 1u);
  EXPECT_EQ(p.folders, 0u);
  EXPECT_EQ(p.size, 5u);

  // A trailing slash must still find the folder's entry in the listing.
  const Dialog of_folder = properties_for(tab, folder + "/");
  const auto& q = std::get<Dialog::Properties>(of_folder.value);
  EXPECT_EQ(q.files, 0u);
  EXPECT_EQ(q.folders, 1u);
  EXPECT_EQ(q.size, 0u);

  DialogUi d;
  d.dialog = of_file;
  d.settle();
  EXPECT_TRUE(shows(d, file));
  EXPECT_TRUE(shows(d, "Fichiers : 1"));
  EXPECT_TRUE(shows(d, "Dossiers : 0"));
  EXPECT_TRUE(shows(d, "Taille (fichiers directs) : 5 B"));
  EXPECT_FALSE(shows(d, "La taille des sous-dossiers n'est pas incluse."));

  d.dialog = of_folder;
  d.settle();
  EXPECT_TRUE(shows(d, "Taille (fichiers directs) : 0 B"));
  EXPECT_TRUE(shows(d, "La taille des sous-dossiers n'est pas incluse."));

  {
    // English lasts only while this block draws. The checks after it read text already drawn, and
    // the later click works in either language because its offset is taken from the right end.
    ScopedLang lang(1);
    d.dialog = Dialog{Dialog::Properties{{file, folder}, 1, 1, 5}};
    d.settle();
  }
  EXPECT_TRUE(shows(d, "2 items selected"));
  EXPECT_TRUE(shows(d, "Files: 1"));
  EXPECT_TRUE(shows(d, "Subfolder sizes are not included."));
  d.click(d.footer("dialog_properties", 4));
  EXPECT_FALSE(d.dialog);
}

}  // namespace

// A box taller than the main window (the About box on a 1280 x 800 screen) is no taller than
// the window and scrolls to its footer.
TEST(DialogWindow, ABoxTallerThanTheWindowFitsAndScrollsToItsFooter) {
  DialogUi d;
  constexpr float DISPLAY_HEIGHT = 500;
  // Set before the first frame, so the box is laid out against the 500 high display while its
  // content is twice that.
  ImGui::GetIO().DisplaySize = ImVec2(900, DISPLAY_HEIGHT);
  d.dialog = Dialog{Dialog::About{}};
  d.bodies.about = [](DialogOutcome& out) {
    ImGui::Dummy(ImVec2(300, 2 * DISPLAY_HEIGHT));
    if (ImGui::Button("Close")) out.close = true;
  };
  d.settle();
  const Rect box = d.window("dialog_about");
  EXPECT_GE(box.min.y, 0);
  EXPECT_LE(box.max.y, DISPLAY_HEIGHT);
  // The wheel brings the footer into the box, where a click closes it.
  for (int notch = 0; notch < 20; ++notch) {
    // ImGui clears the wheel at the end of a frame, so it is set again for each notch. The pointer
    // rests on the box's centre because the wheel scrolls the window under it.
    ImGui::GetIO().MouseWheel = -5;
    d.ui.hover(ImVec2((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2), d.body());
  }
  // Scrolling moves the content and not the box, so the rectangle taken earlier still holds. Once
  // scrolled to the end, the button lies in the bottom left corner, just inside the padding.
  d.click(ImVec2(box.min.x + ImGui::GetStyle().WindowPadding.x + 10, box.max.y - ImGui::GetStyle().WindowPadding.y - 8));
  EXPECT_FALSE(d.dialog) << "the footer's button could not be reached";
}

}  // namespace bl
