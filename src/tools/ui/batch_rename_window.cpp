// The batch rename dialog: the options, the preview of the plan with its conflicts, Apply.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <fmt/format.h>

#include "core/paths.h"
#include "core/text.h"
#include "tools/ui/tools_ui.h"
#include "view/draw.h"

namespace bl {

namespace {

// Draws the batch rename dialog for one frame and reports what the user chose through
// DialogOutcome. options_rows edits the form's options in place, preview lists the plan held in
// the form, and batch_rename_window joins them with the footer. The plan can lag behind the
// options, so Apply is enabled only while plan_is_current holds and the form has no conflict.
// Nothing is renamed here: Apply fills in a request and closes the dialog.
constexpr Text TITLE{"Batch rename", "Renommage par lot"};
constexpr Text CONFLICT_MESSAGE{
    "Some names conflict (duplicates or an existing file): fix before applying.",
    "Des noms sont en conflit (doublons ou fichier existant) : corrigez avant d'appliquer."};
constexpr Text COMPUTING{"Computing the new names...", "Calcul des nouveaux noms..."};
constexpr float FIELD_WIDTH = 190;
constexpr float NUMBER_WIDTH = 56;
constexpr float PREVIEW_MAX_HEIGHT = 220;

// The last argument leaves out what follows "##", so an ID inside the label adds nothing to the
// width.
float label_width(const char* text) { return ImGui::CalcTextSize(text, nullptr, true).x; }

// The width of a label and a field of `field_width` beside it.
float labelled_width(Text caption, float field_width) {
  return label_width(tr(caption)) + ImGui::GetStyle().ItemSpacing.x + field_width;
}

// The width of a check box or a radio button with its label.
float check_width(const std::string& text) {
  return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + label_width(text.c_str());
}

// Ends with SameLine, so the caller must draw the field next. The frame padding lines the caption
// up with the text inside that field.
void label(Text text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(tr(text));
  ImGui::SameLine();
}

void text_field(const char* id, std::string& text) {
  ImGui::SetNextItemWidth(pt(FIELD_WIDTH));
  ImGui::InputText(id, &text);
}

void labelled_field(Text caption, const char* id, std::string& text) {
  label(caption);
  text_field(id, text);
}

// No bounds are passed, so start and step may be zero or negative.
void number_field(Text caption, const char* id, std::int64_t& value) {
  label(caption);
  ImGui::SetNextItemWidth(pt(NUMBER_WIDTH));
  ImGui::DragScalar(id, ImGuiDataType_S64, &value, 1.0f);
}

void numbering_row(RenameOptions& form) {
  ImGui::Checkbox(labelled({"Numbering", "Numerotation"}, "numbering").c_str(), &form.numbering);
  // Switching numbering off greys the fields but keeps their values for when it is switched on
  // again. EndDisabled below must run in either case.
  ImGui::BeginDisabled(!form.numbering);
  constexpr Text start{"Start:", "Debut :"}, step{"Step:", "Pas :"}, digits_caption{"Digits:", "Chiffres :"};
  // The width of caption and field is worked out before they are drawn, because the choice between
  // this line and a new one has to come first.
  beside_if_room(labelled_width(start, pt(NUMBER_WIDTH)));
  number_field(start, "##start", form.start);
  beside_if_room(labelled_width(step, pt(NUMBER_WIDTH)));
  number_field(step, "##step", form.step);
  beside_if_room(labelled_width(digits_caption, pt(NUMBER_WIDTH)));
  label(digits_caption);
  // The drag edits a signed 64-bit copy, as ImGuiDataType_S64 needs that exact type and the form
  // holds a size_t.
  auto digits = static_cast<std::int64_t>(form.digits);
  const std::int64_t low = MIN_DIGITS, high = MAX_DIGITS;
  ImGui::SetNextItemWidth(pt(NUMBER_WIDTH));
  // The bounds given to DragScalar limit dragging, but a value typed after Ctrl+click can pass
  // them, so clamp_digits has the last word. At speed 0.1, about ten pixels of dragging change the
  // width by one digit.
  if (ImGui::DragScalar("##digits", ImGuiDataType_S64, &digits, 0.1f, &low, &high)) form.digits = clamp_digits(digits);
  // The order must follow NumberPosition, BeforeName = 0 and AfterName = 1, because the index is
  // cast to and from the enum.
  const Text positions[] = {{"Before the name", "Avant le nom"}, {"After the name", "Apres le nom"}};
  const auto current = static_cast<std::size_t>(form.number_position);
  // The combo draws its label to the right of its box, so the room needed is the box of 130
  // points, the inner spacing and the label's visible part.
  beside_if_room(pt(130) + ImGui::GetStyle().ItemInnerSpacing.x + label_width("Position###position"));
  ImGui::SetNextItemWidth(pt(130));
  if (ImGui::BeginCombo("Position###position", tr(positions[current]))) {
    for (std::size_t i = 0; i < std::size(positions); ++i) {
      if (ImGui::Selectable(labelled(positions[i], i == 0 ? "before" : "after").c_str(), i == current))
        form.number_position = static_cast<NumberPosition>(i);
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
}

void case_row(RenameOptions& form) {
  struct Option {
    NameCase value;
    Text text;
    const char* id;
  };
  constexpr Option options[] = {{NameCase::Unchanged, {"Unchanged", "Inchangee"}, "case_unchanged"},
                                {NameCase::Upper, {"UPPERCASE", "MAJUSCULES"}, "case_upper"},
                                {NameCase::Lower, {"lowercase", "minuscules"}, "case_lower"},
                                {NameCase::Title, {"Title Case", "Premiere Lettre"}, "case_title"}};
  label({"Case:", "Casse :"});
  for (const Option& option : options) {
    const std::string text = labelled(option.text, option.id);
    // The first option needs no such call, as label already left the cursor on the caption's line.
    if (option.value != options[0].value) beside_if_room(check_width(text));
    const bool on = form.name_case == option.value;
    if (ImGui::RadioButton(text.c_str(), on)) form.name_case = option.value;
  }
}

void preview(const ThemeColors& colors, const BatchRenameForm& form) {
  // The clipper below is given this height and places rows by it, so it has to equal what a table
  // row takes: one line of text with the cell padding above and below.
  const float row = ImGui::GetTextLineHeight() + ImGui::GetStyle().CellPadding.y * 2;
  // At scale 1 with rows of 20 points, 5 items ask for 104 points, while 100 items would ask for
  // 2004 and are held to 220.
  const float natural = std::min(pt(PREVIEW_MAX_HEIGHT), row * static_cast<float>(form.plan.size()) + pt(4));
  // The part that gives way in a short main window, down to three rows, so the footer shows.
  const float height = giving_height(natural, row * 3 + pt(4));
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_BordersInnerV;
  // EndTable may be called only when BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable("batch_rename_preview", 2, flags, ImVec2(0, height))) return;
  const IconImage alert = icon_svg("triangle-alert", 12, colors.danger);
  // Only the rows in view are drawn: a plan of 100,000 items would otherwise hold every frame.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(form.plan.size()), row);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const RenamePlanItem& item = form.plan[static_cast<std::size_t>(i)];
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(path_display_name(item.path).c_str());
      ImGui::TableNextColumn();
      if (item.conflict) {
        // Brings the icon closer to the name by narrowing the horizontal spacing only. The pop has
        // to follow both, since SameLine reads the style when it is called.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(4), ImGui::GetStyle().ItemSpacing.y));
        show_icon(alert);
        ImGui::SameLine();
        coloured_text(colors.danger, item.new_name);
        ImGui::PopStyleVar();
      } else {
        ImGui::TextUnformatted(item.new_name.c_str());
      }
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

// The fields edit the options only: the application computes their plan on a worker, the
// options themselves telling whether it is the plan shown.
void options_rows(RenameOptions& form) {
  // These captions are named because each is used twice, once to measure the room and once to
  // draw, and both must agree.
  constexpr Text replace{"Replace with:", "Remplacer par :"}, suffix{"Suffix:", "Suffixe :"};
  labelled_field({"Find:", "Rechercher :"}, "##find", form.find);
  beside_if_room(labelled_width(replace, pt(FIELD_WIDTH)));
  labelled_field(replace, "##replace", form.replace);
  ImGui::Checkbox(labelled({"Regular expression", "Expression reguliere"}, "use_regex").c_str(), &form.use_regex);
  const std::string case_sensitive = labelled({"Case sensitive", "Respecter la casse"}, "case_sensitive");
  beside_if_room(check_width(case_sensitive));
  ImGui::Checkbox(case_sensitive.c_str(), &form.case_sensitive);
  standard_separator();
  labelled_field({"Prefix:", "Prefixe :"}, "##prefix", form.prefix);
  beside_if_room(labelled_width(suffix, pt(FIELD_WIDTH)));
  labelled_field(suffix, "##suffix", form.suffix);
  standard_separator();
  numbering_row(form);
  standard_separator();
  case_row(form);
}

}  // namespace

void batch_rename_window(DialogOutcome& out, BatchRenameForm& form) {
  const ThemeColors colors = current_colors();
  // A close from the header does not return: the rest of the dialog is still drawn in this frame.
  if (dialog_header(colors, "pencil-ruler", colors.accent, tr(TITLE))) out.close = true;
  options_rows(form.options);

  standard_separator();
  // Counts the paths to rename and not the plan's rows, which may still belong to earlier options.
  ImGui::TextUnformatted(
      fmt::format(fmt::runtime(tr("{} item(s)", "{} element(s)")), form.items->paths.size()).c_str());
  // Until the plan of the options shown is in, the one before stays in view and Apply waits.
  const bool current = plan_is_current(form);
  if (!current) {
    ImGui::SameLine();
    ImGui::TextDisabled("%s", tr(COMPUTING));
  }
  preview(colors, form);

  // While a plan is being computed both values are false: an outdated conflict shows no message,
  // and Apply stays disabled.
  const bool conflict = current && form.conflict;
  const bool ready = current && !form.conflict;
  std::optional<FooterNote> note;
  if (conflict) note = FooterNote{colors.danger, tr(CONFLICT_MESSAGE)};
  // The result is the clicked button's position in this list, 0 for Apply and 1 for Cancel, so the
  // tests below depend on the order.
  const auto clicked = dialog_footer(colors,
                                     {{ButtonStyle::Primary, labelled({"Apply", "Appliquer"}, "apply"), "check", ready},
                                      {ButtonStyle::Secondary, labelled(CANCEL_TEXT, "cancel")}},
                                     note);
  fit_window_to_contents();
  if (clicked == 1) out.close = true;
  if (clicked != 0 || !ready) return;
  // What appeared on disk since the check is never replaced: each rename refuses a taken name.
  out.request = FileOpRequest{FileOpRequest::BatchRename{changed_renames(form.plan), form.side}};
  out.close = true;
}

}  // namespace bl
