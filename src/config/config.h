// Owns: the persisted configuration records and their enumerations, config.json reading
// and writing, the per-user locations, loading and saving.
// Does not: decide what the application does with a setting.
#pragma once
#include <cstdint>

// Enumerations are one byte holding the value's number; JSON stores the value's name.
enum class Theme : std::uint8_t { Dark = 0, Light = 1 };
enum class Language : std::uint8_t { Fr = 0, En = 1 };
enum class ViewMode : std::uint8_t { List = 0, Icons = 1, LargeIcons = 2 };
enum class Side : std::uint8_t { Left = 0, Right = 1 };
enum class SortColumn : std::uint8_t { Name = 0, Extension = 1, Size = 2, Modified = 3 };
enum class SortOrder : std::uint8_t { Asc = 0, Desc = 1 };
enum class RemoteProtocol : std::uint8_t { Ftp = 0, Sftp = 1, WebDav = 2 };
