#include "ole2/cfb_builder.h"

#include "common/bytes.h"
#include "ole2/ole2_file.h"

namespace quarvel::testing {
namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kMini = 64;
constexpr uint32_t kCutoff = 4096;

struct Layout {
  std::vector<uint8_t> body;  // sectors after the header
  std::vector<uint32_t> fat;

  // Appends `data` as a chain of whole sectors; returns its first sector.
  uint32_t AddChain(const std::vector<uint8_t>& data, std::vector<uint32_t>* sectors = nullptr) {
    if (data.empty()) return kEndOfChain;
    const auto first = static_cast<uint32_t>(fat.size());
    const size_t count = (data.size() + kSector - 1) / kSector;
    for (size_t i = 0; i < count; ++i) {
      if (sectors) sectors->push_back(static_cast<uint32_t>(fat.size()));
      fat.push_back(i + 1 == count ? kEndOfChain : static_cast<uint32_t>(fat.size() + 1));
    }
    body.insert(body.end(), data.begin(), data.end());
    body.resize(fat.size() * kSector, 0);
    return first;
  }
};

std::vector<uint8_t> DirEntry(std::u16string_view name, uint8_t type, uint32_t right,
                              uint32_t child, uint32_t start, uint32_t size) {
  std::vector<uint8_t> e(128, 0);
  for (size_t i = 0; i < name.size(); ++i) put_u16(e, i * 2, name[i]);
  put_u16(e, 64, static_cast<uint16_t>((name.size() + 1) * 2));
  e[66] = type;
  e[67] = 1;  // black
  put_u32(e, 68, kFreeSect);
  put_u32(e, 72, right);
  put_u32(e, 76, child);
  put_u32(e, 116, start);
  put_u32(e, 120, size);
  return e;
}

}  // namespace

size_t BuiltDocument::FatEntryOffset(uint32_t sector) const {
  return SectorOffset(fat_sector + sector / 128) + (sector % 128) * 4;
}

size_t BuiltDocument::DirEntryOffset(uint32_t index) const {
  return SectorOffset(dir_start + index / 4) + (index % 4) * 128;
}

std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345;
    bytes[i] = static_cast<uint8_t>((x >> 16) ^ i ^ (i >> 8));
  }
  return bytes;
}

BuiltDocument BuildDocument(const std::vector<TestStream>& streams) {
  BuiltDocument doc;
  Layout layout;
  std::vector<uint8_t> mini_stream;
  std::vector<uint32_t> mini_fat;
  doc.stream_starts.resize(streams.size(), kEndOfChain);
  doc.stream_sectors.resize(streams.size());

  for (size_t i = 0; i < streams.size(); ++i) {
    const auto& data = streams[i].data;
    if (data.size() >= kCutoff) {
      std::vector<uint32_t> sectors;
      doc.stream_starts[i] = layout.AddChain(data, &sectors);
      doc.stream_sectors[i] = sectors;
    } else if (!data.empty()) {
      doc.stream_starts[i] = static_cast<uint32_t>(mini_fat.size());
      const size_t count = (data.size() + kMini - 1) / kMini;
      for (size_t k = 0; k < count; ++k) {
        mini_fat.push_back(k + 1 == count ? kEndOfChain
                                          : static_cast<uint32_t>(mini_fat.size() + 1));
      }
      mini_stream.insert(mini_stream.end(), data.begin(), data.end());
      mini_stream.resize(mini_fat.size() * kMini, 0);
    }
  }
  const uint32_t root_start = layout.AddChain(mini_stream);
  std::vector<uint8_t> mini_fat_bytes;
  for (uint32_t v : mini_fat) append_u32(mini_fat_bytes, v);
  if (!mini_fat_bytes.empty())
    mini_fat_bytes.resize((mini_fat_bytes.size() + 511) / 512 * 512, 0xFF);
  doc.mini_fat_start = layout.AddChain(mini_fat_bytes);
  const auto mini_fat_sectors = static_cast<uint32_t>(mini_fat_bytes.size() / kSector);

  // Directory: the root's child is entry 1; every entry's right sibling is the next one.
  std::vector<uint8_t> dir;
  const auto n = static_cast<uint32_t>(streams.size());
  append_bytes(dir, DirEntry(u"Root Entry", kTypeRoot, kFreeSect, n > 0 ? 1 : kFreeSect, root_start,
                             static_cast<uint32_t>(mini_stream.size())));
  for (uint32_t i = 0; i < n; ++i) {
    append_bytes(dir,
                 DirEntry(streams[i].name, kTypeStream, i + 1 < n ? i + 2 : kFreeSect, kFreeSect,
                          doc.stream_starts[i], static_cast<uint32_t>(streams[i].data.size())));
  }
  while (dir.size() % kSector != 0) {
    std::vector<uint8_t> unused(128, 0);
    put_u32(unused, 68, kFreeSect);
    put_u32(unused, 72, kFreeSect);
    put_u32(unused, 76, kFreeSect);
    append_bytes(dir, unused);
  }
  doc.dir_start = layout.AddChain(dir);

  // FAT sectors at the end, enough to cover themselves.
  uint32_t fat_sectors = 1;
  while ((layout.fat.size() + fat_sectors) > fat_sectors * 128u) ++fat_sectors;
  doc.fat_sector = static_cast<uint32_t>(layout.fat.size());
  for (uint32_t i = 0; i < fat_sectors; ++i) layout.fat.push_back(kFatSect);
  std::vector<uint8_t> fat_bytes;
  for (uint32_t v : layout.fat) append_u32(fat_bytes, v);
  fat_bytes.resize(fat_sectors * kSector, 0xFF);

  std::vector<uint8_t>& out = doc.bytes;
  const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  out.assign(signature, signature + 8);
  append_zeros(out, 16);
  append_u16(out, 0x3E);
  append_u16(out, 3);
  append_u16(out, 0xFFFE);
  append_u16(out, 9);
  append_u16(out, 6);
  append_zeros(out, 6);
  append_u32(out, 0);
  append_u32(out, fat_sectors);
  append_u32(out, doc.dir_start);
  append_u32(out, 0);
  append_u32(out, kCutoff);
  append_u32(out, doc.mini_fat_start);
  append_u32(out, mini_fat_sectors);
  append_u32(out, kEndOfChain);
  append_u32(out, 0);
  for (uint32_t i = 0; i < 109; ++i)
    append_u32(out, i < fat_sectors ? doc.fat_sector + i : kFreeSect);
  append_bytes(out, layout.body);
  append_bytes(out, fat_bytes);
  return doc;
}

}  // namespace quarvel::testing
