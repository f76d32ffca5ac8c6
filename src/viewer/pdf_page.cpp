// The first page of a PDF: the file is read here, the page drawn by the PDF module.
#include "platform/module.h"
#include "viewer/internal.h"
#include "viewer/modules/entries.h"

namespace bl {

std::optional<RgbaImage> render_pdf_page(const std::string& path, int size, const DecodeLimits& limits) {
  if (size < 1) return std::nullopt;
  Result<int> fd = open_regular_file(path);
  if (!fd) return std::nullopt;
  Result<std::vector<unsigned char>> bytes = read_whole(*fd, limits.max_bytes);
  if (!bytes || bytes->empty()) return std::nullopt;
  // Loaded by the first caller, whichever thread it runs on; the others wait for it.
  static const Result<void*> entry = load_module_entry(PDF_MODULE, PDF_FIRST_PAGE);
  if (!entry) return std::nullopt;
  RgbaImage page;
  if (!reinterpret_cast<PdfFirstPage>(*entry)(bytes->data(), bytes->size(), size, limits, page)) return std::nullopt;
  return page;
}

}  // namespace bl
