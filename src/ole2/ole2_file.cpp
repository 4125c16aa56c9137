#include "ole2/ole2_file.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/error.h"
#include "common/messages.h"

namespace quarvel {
namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Header field offsets.
constexpr size_t kOfsSectorShift = 30;
constexpr size_t kOfsMiniSectorShift = 32;
constexpr size_t kOfsFatSectors = 44;
constexpr size_t kOfsDirStart = 48;
constexpr size_t kOfsMiniCutoff = 56;
constexpr size_t kOfsMiniFatStart = 60;
constexpr size_t kOfsMiniFatSectors = 64;
constexpr size_t kOfsDifStart = 68;
constexpr size_t kOfsDifSectors = 72;

// Directory entry field offsets.
constexpr size_t kOfsNameLength = 64;
constexpr size_t kOfsStartSector = 116;
constexpr size_t kOfsStreamSize = 120;
constexpr size_t kOfsLeftSibling = 68;
constexpr size_t kOfsRightSibling = 72;
constexpr size_t kOfsChild = 76;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

[[noreturn]] void RaiseInvalidStreamOperation() { RaiseError(msg::kInvalidStreamOperation, ""); }

[[noreturn]] void RaiseFileInvalid() { RaiseError("%s", msg::kExcelFileInvalid); }

// Gives the sector just written (the next in `fat`) the end-of-chain entry and links it from the
// chain's previous sector, if any.
void AppendLinkedSector(std::vector<uint32_t>& fat, int64_t& previous) {
  const auto number = static_cast<uint32_t>(fat.size());
  fat.push_back(kEndOfChain);
  if (previous >= 0) fat[static_cast<size_t>(previous)] = number;
  previous = number;
}

}  // namespace

// --- TOle2Header --------------------------------------------------------------------------

uint32_t TOle2Header::uMiniSectorShift() const { return get_u16(Data, kOfsMiniSectorShift); }
uint32_t TOle2Header::csectFat() const { return get_u32(Data, kOfsFatSectors); }
uint32_t TOle2Header::sectDirStart() const { return get_u32(Data, kOfsDirStart); }
uint32_t TOle2Header::FulMiniSectorCutoff() const { return get_u32(Data, kOfsMiniCutoff); }
uint32_t TOle2Header::sectMiniFatStart() const { return get_u32(Data, kOfsMiniFatStart); }
uint32_t TOle2Header::csectMiniFat() const { return get_u32(Data, kOfsMiniFatSectors); }
uint32_t TOle2Header::sectDifStart() const { return get_u32(Data, kOfsDifStart); }
uint32_t TOle2Header::csectDif() const { return get_u32(Data, kOfsDifSectors); }
void TOle2Header::set_csectFat(uint32_t v) { put_u32(Data, kOfsFatSectors, v); }
void TOle2Header::set_sectDirStart(uint32_t v) { put_u32(Data, kOfsDirStart, v); }
void TOle2Header::set_sectMiniFatStart(uint32_t v) { put_u32(Data, kOfsMiniFatStart, v); }
void TOle2Header::set_sectDifStart(uint32_t v) { put_u32(Data, kOfsDifStart, v); }
void TOle2Header::set_csectDif(uint32_t v) { put_u32(Data, kOfsDifSectors, v); }

// Sector n follows the header, which takes one sector's room: 512 bytes in version 3
// documents, 4096 (512 used) in version 4.
int64_t TOle2Header::SectToStPos(uint64_t sector, uint64_t offset) const {
  return StartOfs + static_cast<int64_t>(((sector + 1) << uSectorShift) + offset);
}

// --- TOle2Directory -----------------------------------------------------------------------

TOle2Directory::TOle2Directory(const uint8_t* entry) {
  std::memcpy(Data.data(), entry, kDirEntrySize);
  ulSize = get_u32(Data, kOfsStreamSize);  // the high half is not supported
}

std::u16string TOle2Directory::Name() const {
  const unsigned length = Data[kOfsNameLength];  // only the low byte counts
  if (length < 2 || length > 64) return std::u16string();
  std::u16string name;
  for (unsigned i = 0; i + 1 < length - 1; i += 2) {
    name.push_back(static_cast<char16_t>(get_u16(Data, i)));
  }
  return name;
}

uint32_t TOle2Directory::StartSector() const { return get_u32(Data, kOfsStartSector); }
void TOle2Directory::SetStartSector(uint32_t sector) { put_u32(Data, kOfsStartSector, sector); }
void TOle2Directory::SetSize(uint32_t size) {
  put_u32(Data, kOfsStreamSize, size);
  put_u32(Data, kOfsStreamSize + 4, 0);
}

bool SameDirName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char16_t c) -> char16_t { return (c >= u'a' && c <= u'z') ? c - 32 : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// --- TOle2File: opening -------------------------------------------------------------------

TOle2File::TOle2File(TStream& stream, bool avoid_exceptions) : stream_(&stream) {
  const int64_t start = stream.Position();
  header_.StartOfs = start;
  host_size_ = stream.Size();
  bool valid = host_size_ - start >= kHeaderFieldsSize;
  if (valid) {
    ReadHost(start, header_.Data.data(), kHeaderFieldsSize);
    valid = std::memcmp(header_.Data.data(), kSignature, sizeof kSignature) == 0;
  }
  if (!valid) {
    if (!avoid_exceptions) {
      throw ERefusedFile(TRefusal::NotCompoundDocument, FormatText(msg::kFileInvalid, ""));
    }
    header_.NotXls97 = true;
    stream.Seek(start);
    return;
  }
  // Only the sizes [MS-CFB] allows: 512- or 4096-byte sectors and 64-byte mini sectors. Any
  // other shift would make nonsense (or huge) sector sizes.
  const uint32_t shift = get_u16(header_.Data, kOfsSectorShift);
  if ((shift != 9 && shift != 12) || header_.uMiniSectorShift() != 6) RaiseFileInvalid();
  header_.uSectorShift = shift;
  header_.SectorSize = 1u << shift;
  // The cutoff is fixed at 4096 too; the writer pads a small stream up to it, so a damaged
  // value would have it write gigabytes of zeros.
  header_.ulMiniSectorCutoff = header_.FulMiniSectorCutoff();
  if (header_.ulMiniSectorCutoff != kMiniStreamCutoff) RaiseFileInvalid();
  sector_buffer_.resize(header_.SectorSize);

  LoadFat();
  LoadMiniFat();
  CheckDirectoryTree();
  root_ = FindRoot();
}

TOle2File::~TOle2File() {
  if (prepared_ && !finished_) {
    try {
      Finish();
    } catch (...) {
      // A destructor must not throw; callers that care call Finish themselves.
    }
  }
}

uint64_t TOle2File::DocumentSectors() const {
  const int64_t body = host_size_ - header_.SectToStPos(0);
  return body <= 0 ? 0 : CeilDiv(static_cast<uint64_t>(body), header_.SectorSize);
}

void TOle2File::ReadHost(int64_t position, uint8_t* buffer, size_t count) const {
  // Bytes past the end of the host stream read as zeros.
  size_t got = 0;
  if (position < host_size_) {
    stream_->Seek(position);
    got = stream_->Read(buffer, count);
  }
  std::memset(buffer + got, 0, count - got);
}

void TOle2File::ReadSector(uint32_t sector, uint8_t* buffer) const {
  ReadHost(header_.SectToStPos(sector), buffer, header_.SectorSize);
}

const uint8_t* TOle2File::LoadSector(uint32_t sector) {
  if (buffered_sector_ != static_cast<int64_t>(sector)) {
    ReadSector(sector, sector_buffer_.data());
    buffered_sector_ = sector;
  }
  return sector_buffer_.data();
}

void TOle2File::ProcessDifatBlock(const uint8_t* block, size_t entries) {
  const uint32_t per_sector = header_.SectorSize / 4;
  std::vector<uint8_t> sector(header_.SectorSize);
  for (size_t i = 0; i < entries; ++i) {
    // Entries past the last sector of the document could never be reached: a DIFAT that
    // claims more FAT sectors adds nothing, and costs neither memory nor reads.
    if (fat_.size() >= fat_limit_) return;
    const uint32_t fat_sector = get_u32({block, entries * 4}, i * 4);
    if (fat_sector == kEndOfChain) return;
    if (fat_sector == kFreeSect) {
      fat_.insert(fat_.end(), per_sector, kFreeSect);
      continue;
    }
    ReadSector(fat_sector, sector.data());
    for (uint32_t k = 0; k < per_sector; ++k) fat_.push_back(get_u32(sector, k * 4));
  }
}

void TOle2File::LoadFat() {
  const uint64_t sectors = DocumentSectors();
  const uint32_t per_sector = header_.SectorSize / 4;
  // Enough FAT sectors for every sector of the document, but at least those the header lists.
  fat_limit_ = std::max<uint64_t>(uint64_t{kHeaderDifatEntries} * per_sector,
                                  CeilDiv(sectors, per_sector) * per_sector);
  // The declared counts are hints only; never reserve more than the document can hold.
  fat_.reserve(std::min<uint64_t>(header_.csectFat(), sectors) * per_sector + 109 + 16);

  std::vector<uint8_t> block(kHeaderDifatEntries * 4);
  ReadHost(header_.StartOfs + kHeaderFieldsSize, block.data(), block.size());
  ProcessDifatBlock(block.data(), kHeaderDifatEntries);

  // The DIFAT chain cannot be longer than the document; a repeated sector means a loop.
  const uint32_t count = header_.csectDif();
  if (count > sectors) RaiseFileInvalid();
  std::vector<bool> seen(count > 0 ? sectors : 0);
  std::vector<uint8_t> sector(header_.SectorSize);
  uint32_t current = header_.sectDifStart();
  for (uint32_t i = 0; i < count; ++i) {
    if (current == kEndOfChain) RaiseFileInvalid();
    // A DIFAT sector lies inside the document, and only once in the chain.
    if (current >= sectors || seen[current]) RaiseFileInvalid();
    seen[current] = true;
    ReadSector(current, sector.data());
    ProcessDifatBlock(sector.data(), per_sector - 1);
    current = get_u32(sector, header_.SectorSize - 4);
  }
}

void TOle2File::LoadMiniFat() {
  const uint32_t count = header_.csectMiniFat();
  if (count > DocumentSectors()) RaiseFileInvalid();
  const uint32_t per_sector = header_.SectorSize / 4;
  mini_fat_.reserve(static_cast<size_t>(count) * per_sector + 16);
  std::vector<bool> seen(fat_.size());
  std::vector<uint8_t> sector(header_.SectorSize);
  uint32_t current = header_.sectMiniFatStart();
  for (uint32_t i = 0; i < count; ++i) {
    if (current == kEndOfChain) RaiseFileInvalid();
    if (current >= fat_.size()) RaiseError("%s", msg::kArgumentOutOfRange);
    if (seen[current] || current >= DocumentSectors()) RaiseFileInvalid();
    seen[current] = true;
    ReadSector(current, sector.data());
    for (uint32_t k = 0; k < per_sector; ++k) mini_fat_.push_back(get_u32(sector, k * 4));
    current = fat_[current];
  }
}

TOle2File::Chain TOle2File::FollowChain(const std::vector<uint32_t>& table, uint32_t start,
                                        uint64_t max_steps) const {
  Chain chain;
  std::vector<bool> seen(table.size());
  // Sectors of the FAT lie inside the document; mini sectors are checked through the root's
  // chain, which holds them.
  const uint64_t limit = &table == &fat_ ? DocumentSectors() : UINT64_MAX;
  uint32_t current = start;
  while (current != kEndOfChain && chain.sectors.size() < max_steps) {
    if (current >= table.size()) {
      chain.broken = true;
      break;
    }
    if (current >= limit) {
      chain.outside = true;
      break;
    }
    if (seen[current]) RaiseFileInvalid();  // the chain loops
    seen[current] = true;
    chain.sectors.push_back(current);
    current = table[current];
  }
  return chain;
}

uint32_t TOle2File::ChainSector(const Chain& chain, uint64_t index) const {
  // Past the chain's end: the chain ended early, left the table or left the document.
  if (index >= chain.sectors.size()) RaiseChainEnd(chain);
  return chain.sectors[index];
}

void TOle2File::RaiseChainEnd(const Chain& chain) const {
  if (chain.outside) RaiseFileInvalid();
  RaiseError("%s", msg::kArgumentOutOfRange);
}

// --- TOle2File: directory -----------------------------------------------------------------

std::unique_ptr<TOle2Directory> TOle2File::FindRoot() const {
  std::vector<uint8_t> sector(header_.SectorSize);
  ReadSector(header_.sectDirStart(), sector.data());
  auto root = std::make_unique<TOle2Directory>(sector.data());
  return root;
}

void TOle2File::CheckDirectoryTree() const {
  const Chain chain = FollowChain(fat_, header_.sectDirStart(), UINT64_MAX);
  if (chain.broken || chain.outside) RaiseChainEnd(chain);
  std::vector<uint8_t> entries(chain.sectors.size() * header_.SectorSize);
  for (size_t i = 0; i < chain.sectors.size(); ++i) {
    ReadSector(chain.sectors[i], entries.data() + i * header_.SectorSize);
  }
  const size_t count = entries.size() / kDirEntrySize;
  if (count == 0) RaiseFileInvalid();
  // Every entry is reached at most once, as every sector of a chain is.
  std::vector<bool> seen(count, false);
  std::vector<uint32_t> pending = {0};
  while (!pending.empty()) {
    const uint32_t id = pending.back();
    pending.pop_back();
    if (id >= count || seen[id]) RaiseFileInvalid();
    seen[id] = true;
    const std::span<const uint8_t> entry(entries.data() + size_t{id} * kDirEntrySize,
                                         kDirEntrySize);
    for (const size_t field : {kOfsLeftSibling, kOfsRightSibling, kOfsChild}) {
      const uint32_t next = get_u32(entry, field);
      if (next != kNoStream) pending.push_back(next);
    }
  }
}

std::unique_ptr<TOle2Directory> TOle2File::FindDir(std::u16string_view name) const {
  const Chain chain = FollowChain(fat_, header_.sectDirStart(), UINT64_MAX);
  std::vector<uint8_t> sector(header_.SectorSize);
  for (const uint32_t s : chain.sectors) {
    ReadSector(s, sector.data());
    for (uint32_t ofs = 0; ofs < header_.SectorSize; ofs += kDirEntrySize) {
      auto entry = std::make_unique<TOle2Directory>(sector.data() + ofs);
      if (SameDirName(entry->Name(), name)) return entry;
    }
  }
  if (chain.broken || chain.outside) RaiseChainEnd(chain);
  return nullptr;
}

// --- TOle2File: reading -------------------------------------------------------------------

void TOle2File::CheckNotPrepared() const {
  if (prepared_) RaiseInvalidStreamOperation();
}

void TOle2File::SelectStream(std::u16string_view name) {
  CheckNotPrepared();
  dir_.reset();
  chain_ = Chain();
  root_chain_ = Chain();
  buffered_sector_ = -1;
  auto dir = FindDir(name);
  if (!dir) RaiseError(msg::kFileInvalid, FileName().c_str());
  // No stream is larger than the document that holds it.
  if (dir->ulSize > DocumentSectors() * header_.SectorSize) RaiseFileInvalid();
  in_mini_stream_ = dir->ulSize < header_.ulMiniSectorCutoff;
  // Follow the chains once, up to the sectors the size needs; a loop fails here, at once.
  if (in_mini_stream_) {
    chain_ =
        FollowChain(mini_fat_, dir->StartSector(), CeilDiv(dir->ulSize, header_.MiniSectorSize()));
    if (!chain_.sectors.empty()) root_chain_ = FollowChain(fat_, root_->StartSector(), UINT64_MAX);
  } else {
    chain_ = FollowChain(fat_, dir->StartSector(), CeilDiv(dir->ulSize, header_.SectorSize));
  }
  dir_ = std::move(dir);
  stream_pos_ = 0;
}

void TOle2File::ReadMem(void* buffer, size_t count) {
  if (count == 0 || !dir_) return;
  if (prepared_) RaiseInvalidStreamOperation();
  const uint64_t size = dir_->ulSize;
  const uint64_t end = static_cast<uint64_t>(stream_pos_) + count;
  if (end > size) RaiseError(msg::kEndOfStream, static_cast<long long>(end - size));

  auto* out = static_cast<uint8_t*>(buffer);
  uint64_t pos = static_cast<uint64_t>(stream_pos_);
  size_t remaining = count;
  const uint32_t shift = header_.uSectorShift;
  while (remaining > 0) {
    uint32_t sector;
    size_t offset;
    size_t available;
    if (in_mini_stream_) {
      const uint32_t mini_shift = header_.uMiniSectorShift();
      const uint32_t k = shift - mini_shift;
      const uint32_t mini = ChainSector(chain_, pos >> mini_shift);
      sector = ChainSector(root_chain_, mini >> k);
      const size_t in_mini = pos & (header_.MiniSectorSize() - 1);
      offset = (static_cast<size_t>(mini & ((1u << k) - 1)) << mini_shift) + in_mini;
      available = header_.MiniSectorSize() - in_mini;
    } else {
      const uint64_t index = pos >> shift;
      sector = ChainSector(chain_, index);
      offset = pos & (header_.SectorSize - 1);
      available = header_.SectorSize - offset;
      if (offset == 0 && remaining >= header_.SectorSize) {
        // Whole sectors go straight to the caller, a run of adjacent ones in one host read.
        uint64_t run = 1;
        const uint64_t whole = remaining >> shift;
        while (run < whole && index + run < chain_.sectors.size() &&
               chain_.sectors[index + run] == sector + run) {
          ++run;
        }
        const size_t n = static_cast<size_t>(run << shift);
        ReadHost(header_.SectToStPos(sector), out, n);
        out += n;
        pos += n;
        remaining -= n;
        continue;
      }
    }
    const size_t n = std::min(available, remaining);
    std::memcpy(out, LoadSector(sector) + offset, n);
    out += n;
    pos += n;
    remaining -= n;
  }
  stream_pos_ = static_cast<int64_t>(pos);
}

void TOle2File::Read(std::vector<uint8_t>& buffer, size_t count) {
  if (buffer.empty()) return;
  ReadMem(buffer.data(), std::min(count, buffer.size()));
}

void TOle2File::Seek(int64_t position) {
  CheckNotPrepared();
  if (position < 0 || position > Length()) RaiseError("%s", msg::kArgumentOutOfRange);
  stream_pos_ = position;
}

int64_t TOle2File::ReadableLength() const {
  if (!dir_) return 0;
  const uint64_t size = dir_->ulSize;
  uint64_t covered;
  if (in_mini_stream_) {
    // A mini sector counts while the root's chain holds the sector it lies in.
    const uint32_t mini_shift = header_.uMiniSectorShift();
    const uint32_t k = header_.uSectorShift - mini_shift;
    uint64_t count = 0;
    while (count < chain_.sectors.size() &&
           (chain_.sectors[count] >> k) < root_chain_.sectors.size()) {
      ++count;
    }
    covered = count << mini_shift;
  } else {
    covered = static_cast<uint64_t>(chain_.sectors.size()) << header_.uSectorShift;
  }
  return static_cast<int64_t>(std::min(size, covered));
}

bool TOle2File::NextEof(int64_t count) const {
  CheckNotPrepared();
  return stream_pos_ + count >= Length();
}

bool TOle2File::Eof() const { return NextEof(0); }

int64_t TOle2File::Position() const {
  if (prepared_) return dir_ ? static_cast<int64_t>(dir_->ulSize) : 0;
  return stream_pos_;
}

int64_t TOle2File::Length() const { return dir_ ? static_cast<int64_t>(dir_->ulSize) : 0; }

// --- TOle2File: writing -------------------------------------------------------------------

// Every sector written to the output must land where its FAT entry says it is.
void TOle2File::CheckOutputPosition(const std::vector<uint32_t>& new_fat,
                                    const TStream& out) const {
  const int64_t expected =
      out_start_ +
      static_cast<int64_t>((static_cast<uint64_t>(new_fat.size()) + 1) << header_.uSectorShift);
  if (out.Position() != expected) RaiseError("%s", msg::kNewStreamIoError);
}

void TOle2File::CopyChain(uint32_t start, uint64_t size, std::vector<uint32_t>& new_fat,
                          TStream& out) {
  const Chain chain = FollowChain(fat_, start, CeilDiv(size, header_.SectorSize));
  if (chain.broken || chain.outside) RaiseChainEnd(chain);
  std::vector<uint8_t> sector(header_.SectorSize);
  for (size_t i = 0; i < chain.sectors.size(); ++i) {
    CheckOutputPosition(new_fat, out);
    ReadSector(chain.sectors[i], sector.data());
    out.Write(sector.data(), sector.size());
    const bool last = i + 1 == chain.sectors.size();
    new_fat.push_back(last ? kEndOfChain : static_cast<uint32_t>(new_fat.size() + 1));
  }
}

void TOle2File::PrepareForWrite(TStream& out, std::u16string_view stream_name) {
  if (prepared_) RaiseInvalidStreamOperation();
  dir_.reset();
  std::vector<uint32_t> new_fat;
  out_start_ = out.Position();
  int64_t dir_entry_pos = -1;
  std::unique_ptr<TOle2Directory> new_dir;
  TOle2Header out_header = header_;
  out_header.StartOfs = out_start_;

  // The header is written last; the body starts one sector in.
  out.Seek(out_header.SectToStPos(0));

  const Chain dir_chain = FollowChain(fat_, header_.sectDirStart(), UINT64_MAX);
  if (dir_chain.broken || dir_chain.outside) RaiseChainEnd(dir_chain);
  std::vector<uint8_t> sector(header_.SectorSize);
  int64_t previous_dir_sector = -1;
  for (const uint32_t dir_sector : dir_chain.sectors) {
    ReadSector(dir_sector, sector.data());
    int64_t new_entry_offset = -1;
    for (uint32_t ofs = 0; ofs < header_.SectorSize; ofs += kDirEntrySize) {
      std::span<uint8_t> entry(sector.data() + ofs, kDirEntrySize);
      const TOle2Directory dir(entry.data());
      const uint8_t type = dir.ObjectType();
      if (type == kTypeStream && !new_dir && SameDirName(dir.Name(), stream_name)) {
        // The stream being replaced: its sectors are written after everything else.
        put_u32(entry, kOfsStartSector, kEndOfChain);
        put_u32(entry, kOfsStreamSize, 0);
        put_u32(entry, kOfsStreamSize + 4, 0);
        new_dir = std::make_unique<TOle2Directory>(entry.data());
        new_entry_offset = ofs;
      } else if ((type == kTypeStream && dir.ulSize >= header_.ulMiniSectorCutoff) ||
                 type == kTypeRoot) {
        // Streams in ordinary sectors, and the root's chain (the mini stream), are copied.
        // Small streams live in the mini stream and keep their entries as they are.
        if (dir.StartSector() != kEndOfChain) {
          const bool has_data = dir.ulSize > 0;
          put_u32(entry, kOfsStartSector,
                  has_data ? static_cast<uint32_t>(new_fat.size()) : kEndOfChain);
          if (has_data) CopyChain(dir.StartSector(), dir.ulSize, new_fat, out);
        }
      }
    }
    CheckOutputPosition(new_fat, out);
    if (new_entry_offset >= 0) dir_entry_pos = out.Position() + new_entry_offset;
    out.Write(sector.data(), sector.size());
    if (previous_dir_sector < 0) out_header.set_sectDirStart(static_cast<uint32_t>(new_fat.size()));
    AppendLinkedSector(new_fat, previous_dir_sector);
  }
  if (!new_dir) RaiseInvalidStreamOperation();

  // The mini FAT keeps its sector count; its sectors follow the directory.
  const Chain mini_chain = FollowChain(fat_, header_.sectMiniFatStart(), UINT64_MAX);
  if (mini_chain.broken || mini_chain.outside) RaiseChainEnd(mini_chain);
  int64_t previous_mini = -1;
  for (const uint32_t mini_sector : mini_chain.sectors) {
    CheckOutputPosition(new_fat, out);
    ReadSector(mini_sector, sector.data());
    out.Write(sector.data(), sector.size());
    if (previous_mini < 0) out_header.set_sectMiniFatStart(static_cast<uint32_t>(new_fat.size()));
    AppendLinkedSector(new_fat, previous_mini);
  }

  // From here on this object writes the output document.
  header_ = out_header;
  fat_ = std::move(new_fat);
  mini_fat_.clear();
  stream_ = &out;
  buffered_sector_ = -1;
  root_.reset();
  chain_ = Chain();
  root_chain_ = Chain();
  dir_ = std::move(new_dir);
  dir_->SetStartSector(static_cast<uint32_t>(fat_.size()));
  dir_->ulSize = 0;
  dir_start_pos_ = dir_entry_pos;
  prepared_ = true;
}

void TOle2File::WriteMem(const void* buffer, size_t count) {
  if (!prepared_) RaiseInvalidStreamOperation();
  if (finished_) RaiseInvalidStreamOperation();
  if (!dir_ || count == 0) return;
  stream_->Write(buffer, count);
  dir_->ulSize += count;
}

void TOle2File::Write16(uint16_t value) {
  uint8_t bytes[2];
  put_u16(bytes, 0, value);
  WriteMem(bytes, sizeof bytes);
}

void TOle2File::Write32(uint32_t value) {
  uint8_t bytes[4];
  put_u32(bytes, 0, value);
  WriteMem(bytes, sizeof bytes);
}

void TOle2File::WriteZeros(uint64_t count) {
  static constexpr uint8_t kZeros[4096] = {};
  while (count > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, sizeof kZeros));
    stream_->Write(kZeros, n);
    count -= n;
  }
}

void TOle2File::Finish() {
  if (!prepared_ || finished_) return;
  finished_ = true;
  const uint32_t sector_size = header_.SectorSize;

  // A stream below the cutoff would be looked for in the mini stream: pad it up to the cutoff.
  if (dir_->ulSize < header_.ulMiniSectorCutoff) {
    WriteZeros(header_.ulMiniSectorCutoff - dir_->ulSize);
    dir_->ulSize = header_.ulMiniSectorCutoff;
  }
  if (dir_->ulSize > UINT32_MAX) RaiseError("%s", msg::kArgumentOutOfRange);
  const uint64_t tail = dir_->ulSize % sector_size;
  if (tail != 0) WriteZeros(sector_size - tail);  // not part of the stream's size

  const uint64_t f = fat_.size();
  const uint64_t s = CeilDiv(dir_->ulSize, sector_size);
  const uint64_t e = sector_size / 4;  // entries per FAT sector
  uint64_t d = 0;
  uint64_t n = 0;
  for (;;) {
    const uint64_t g = f + 1 + s + d;
    n = CeilDiv(g, e);
    for (uint64_t next = CeilDiv(g + n, e); next != n; next = CeilDiv(g + n, e)) n = next;
    const uint64_t new_d = n > kHeaderDifatEntries ? CeilDiv(n - kHeaderDifatEntries, e - 1) : 0;
    if (new_d == d) break;
    d = new_d;
  }
  const uint64_t first_difat = f + s + 1;
  const uint64_t first_fat = first_difat + d;

  // One spare sector (f + s) follows the stream. It stays free and zero: a chain longer than the
  // stream's size makes readers such as xlrd reject the document as corrupt.
  WriteZeros(sector_size);

  // DIFAT sectors: the FAT sector numbers that do not fit in the header, then the next link.
  std::vector<uint8_t> sector(sector_size);
  for (uint64_t l = 0; l < d; ++l) {
    std::fill(sector.begin(), sector.end(), 0xFF);
    for (uint64_t j = 0; j < e - 1; ++j) {
      const uint64_t index = kHeaderDifatEntries + (e - 1) * l + j;
      if (index < n) put_u32(sector, j * 4, static_cast<uint32_t>(first_fat + index));
    }
    put_u32(sector, sector_size - 4,
            l + 1 < d ? static_cast<uint32_t>(first_difat + l + 1) : kEndOfChain);
    stream_->Write(sector.data(), sector.size());
  }

  // The FAT: copied sectors, the new stream's chain, DIFAT and FAT sectors, then free entries.
  std::vector<uint8_t> fat_bytes;
  fat_bytes.reserve(n * sector_size);
  for (const uint32_t entry : fat_) append_u32(fat_bytes, entry);
  for (uint64_t i = 1; i < s; ++i) append_u32(fat_bytes, static_cast<uint32_t>(f + i));
  append_u32(fat_bytes, kEndOfChain);
  append_u32(fat_bytes, kFreeSect);  // the spare sector after the stream
  for (uint64_t i = 0; i < d; ++i) append_u32(fat_bytes, kDifSect);
  for (uint64_t i = 0; i < n; ++i) append_u32(fat_bytes, kFatSect);
  fat_bytes.resize(n * sector_size, 0xFF);
  stream_->Write(fat_bytes.data(), fat_bytes.size());
  const int64_t end = stream_->Position();

  // The new stream's directory entry.
  dir_->SetStartSector(static_cast<uint32_t>(f));
  dir_->SetSize(static_cast<uint32_t>(dir_->ulSize));
  stream_->Seek(dir_start_pos_);
  stream_->Write(dir_->Data.data(), dir_->Data.size());

  // The header with the first 109 FAT sector numbers.
  header_.set_csectFat(static_cast<uint32_t>(n));
  header_.set_csectDif(static_cast<uint32_t>(d));
  header_.set_sectDifStart(d > 0 ? static_cast<uint32_t>(first_difat) : kEndOfChain);
  std::vector<uint8_t> head(header_.Data.begin(), header_.Data.end());
  for (uint64_t k = 0; k < kHeaderDifatEntries; ++k) {
    append_u32(head, k < n ? static_cast<uint32_t>(first_fat + k) : kFreeSect);
  }
  stream_->Seek(header_.StartOfs);
  stream_->Write(head.data(), head.size());
  stream_->Seek(end);
}

}  // namespace quarvel
