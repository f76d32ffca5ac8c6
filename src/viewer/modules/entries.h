// The entries of the decoder modules: their libraries are loaded with them, on the first file
// that needs one, so a window that shows none costs none of their memory.
#pragma once
#include <cstddef>

#include "viewer/viewer.h"

namespace bl {

inline constexpr const char* PDF_MODULE = "brisklane_pdf.so";
inline constexpr const char* PDF_FIRST_PAGE = "bl_pdf_first_page";
// The first page of the PDF in `bytes`, `size` pixels wide, into `out`; false when there is none.
using PdfFirstPage = bool (*)(const unsigned char* bytes, std::size_t length, int size, const DecodeLimits& limits,
                              RgbaImage& out);

}  // namespace bl
