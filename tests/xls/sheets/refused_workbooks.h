#pragma once

// Small files of each kind the engine refuses to read as a workbook, made in the test: a text
// file, record files of Excel 2.x to 4.0, an Excel 5.0/95 workbook, a compound document without
// a workbook stream, and an encrypted BIFF8 workbook.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "ole2/cfb_builder.h"
#include "xls/records/globals_test_util.h"

namespace quarvel::testing {

/// A record: id, size, data.
inline std::vector<uint8_t> RecordBytes(uint16_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  append_u16(out, id);
  append_u16(out, static_cast<uint16_t>(data.size()));
  append_bytes(out, data);
  return out;
}

/// A BOF record of `size` data bytes that start with `version`, and an EOF record.
inline std::vector<uint8_t> BofAndEof(uint16_t bof_id, uint16_t version, size_t size) {
  std::vector<uint8_t> data(size, 0);
  put_u16(data, 0, version);
  put_u16(data, 2, 0x0005);  // workbook globals (BIFF5 and later); ignored before
  std::vector<uint8_t> out = RecordBytes(bof_id, data);
  append_bytes(out, RecordBytes(0x000A, {}));
  return out;
}

inline std::vector<uint8_t> TextFileBytes() {
  const std::string_view text = "Name,Value\nalpha,1\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

/// An Excel 2.x (0x0009), 3.0 (0x0209) or 4.0 (0x0409) file: records without a compound
/// document.
inline std::vector<uint8_t> RecordFileBytes(uint16_t bof_id) {
  return BofAndEof(bof_id, 0x0000, bof_id == 0x0009 ? 4 : 6);
}

/// A compound document holding `stream` under `name`.
inline std::vector<uint8_t> DocumentWithStream(std::u16string_view name,
                                               const std::vector<uint8_t>& stream) {
  return BuildDocument({{std::u16string(name), stream}}).bytes;
}

/// A workbook stream whose globals' BOF gives `version`.
inline std::vector<uint8_t> WorkbookStreamOfVersion(uint16_t version) {
  return BofAndEof(0x0809, version, version == 0x0600 ? 16 : 8);
}

/// Excel 5.0/95 keeps its records in a stream named "Book".
inline std::vector<uint8_t> Biff5WorkbookBytes(std::u16string_view stream_name = u"Book") {
  return DocumentWithStream(stream_name, WorkbookStreamOfVersion(0x0500));
}

/// The template workbook with a FILEPASS record (RC4 encryption) after the globals' BOF.
inline std::vector<uint8_t> EncryptedWorkbookBytes() {
  const std::vector<uint8_t> stream = TemplateWorkbookStream();
  const size_t after_bof = 4 + get_u16(stream, 2);
  std::vector<uint8_t> encrypted(stream.begin(),
                                 stream.begin() + static_cast<ptrdiff_t>(after_bof));
  append_bytes(encrypted, RecordBytes(0x002F, {0x01, 0x00, 0x01, 0x00, 0x01, 0x00}));
  encrypted.insert(encrypted.end(), stream.begin() + static_cast<ptrdiff_t>(after_bof),
                   stream.end());
  return DocumentWithStream(u"Workbook", encrypted);
}

}  // namespace quarvel::testing
