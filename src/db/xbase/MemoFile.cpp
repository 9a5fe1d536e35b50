#include "db/xbase/MemoFile.h"

#include "db/xbase/Errors.h"
#include "db/xbase/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace mv::xbase {

namespace {


}  // namespace

int MemoFile::Open(const std::string& path, bool writable) {
  if (!file_.Open(path, writable ? PagedFile::Mode::kReadWrite : PagedFile::Mode::kRead))
    return kNoOpen;
  unsigned char head[8];
  if (!file_.Read(0, head, sizeof head)) return kErrData;
  next_free_ = GetBe32(head);
  block_size_ = (static_cast<uint32_t>(head[6]) << 8) | head[7];
  if (block_size_ == 0) block_size_ = 512;  // some writers leave it 0 for 512-byte blocks
  const uint64_t size = file_.Size();
  if (static_cast<uint64_t>(next_free_) * block_size_ < kMemoHeaderSize) return kErrData;
  // A next free block past the end (a memo file cut short) restarts at the end: new memos
  // never leave a hole, and memos that pointed past the end read as damaged.
  const uint64_t end_block = (size + block_size_ - 1) / block_size_;
  if (next_free_ > end_block) next_free_ = static_cast<uint32_t>(end_block);
  if (writable) file_.MapAppends();
  return kDone;
}

int MemoFile::Create(const std::string& path) {
  if (!file_.Open(path, PagedFile::Mode::kCreate)) return kNoCreate;
  unsigned char head[kMemoHeaderSize] = {};
  next_free_ = kMemoHeaderSize / kMemoBlockSize;
  block_size_ = kMemoBlockSize;
  PutBe32(head, next_free_);
  head[6] = 0;
  head[7] = kMemoBlockSize;
  if (!file_.Write(0, head, sizeof head)) return kErrWrite;
  file_.MapAppends();
  return kDone;
}

int MemoFile::Read(uint32_t block, std::string& text) const {
  text.clear();
  if (block == 0) return kDone;
  const uint64_t at = static_cast<uint64_t>(block) * block_size_;
  const uint64_t size = file_.Size();
  unsigned char head[8];
  if (at < kMemoHeaderSize || at + 8 > size || !file_.Read(at, head, sizeof head))
    return kErrData;
  const uint32_t length = GetBe32(head + 4);
  if (length > size - at - 8) return kErrData;
  text.resize(length);
  if (length > 0 && !file_.Read(at + 8, text.data(), length)) return kErrData;
  return kDone;
}

int MemoFile::Read(uint32_t block, std::string& text, MemoRun& run) const {
  if (block == 0) {
    text.clear();
    return kDone;
  }
  const uint64_t at = static_cast<uint64_t>(block) * block_size_;
  const auto fromRun = [&] {
    if (at < run.at || at - run.at > run.bytes.size() || run.bytes.size() - (at - run.at) < 8) return false;
    const char* head = run.bytes.data() + (at - run.at);
    const uint32_t length = GetBe32(reinterpret_cast<const unsigned char*>(head) + 4);
    if (length > run.bytes.size() - (at - run.at) - 8) return false;
    text.assign(head + 8, length);
    run.last_end = at + 8 + length;
    return true;
  };
  if (fromRun()) return kDone;
  // About 128 KB a read: a walk makes one system call per run instead of two per memo. Only a
  // memo close past the last one starts a run, so that memos scattered by updates are read on
  // their own instead of each costing a run.
  constexpr uint64_t kRunBytes = 128 * 1024;
  constexpr uint64_t kWalkGap = 16 * 1024;
  const uint64_t written = std::min<uint64_t>(static_cast<uint64_t>(next_free_) * block_size_, file_.Size());
  if (run.last_end != 0 && at >= run.last_end && at - run.last_end < kWalkGap && at >= kMemoHeaderSize &&
      at < written) {
    run.bytes.resize(static_cast<size_t>(std::min(kRunBytes, written - at)));
    run.at = at;
    if (!file_.Read(at, run.bytes.data(), run.bytes.size())) run.Clear();
    if (fromRun()) return kDone;
  }
  const int rc = Read(block, text);
  if (rc == kDone) run.last_end = at + 8 + text.size();
  return rc;
}

int MemoFile::Append(const std::string& text, uint32_t& block) {
  std::vector<uint32_t> blocks;
  const int rc = AppendMany({&text}, blocks);
  block = rc == kDone ? blocks[0] : 0;
  return rc;
}

int MemoFile::AppendMany(const std::vector<const std::string*>& texts, std::vector<uint32_t>& blocks) {
  blocks.assign(texts.size(), 0);
  uint64_t total = 0;
  for (const std::string* text : texts) {
    if (text->size() > UINT32_MAX - 8) return kErrWrite;
    if (!text->empty()) total += (8 + static_cast<uint64_t>(text->size()) + block_size_ - 1) / block_size_;
  }
  if (total == 0) return kDone;
  if (next_free_ + total > UINT32_MAX) return kErrWrite;
  buffer_.assign(static_cast<size_t>(total * block_size_), '\0');
  auto* p = reinterpret_cast<unsigned char*>(buffer_.data());
  uint32_t at = next_free_;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = *texts[i];
    if (text.empty()) continue;
    const uint64_t run = (8 + static_cast<uint64_t>(text.size()) + block_size_ - 1) / block_size_;
    unsigned char* memo = p + static_cast<size_t>(at - next_free_) * block_size_;
    PutBe32(memo, 1);
    PutBe32(memo + 4, static_cast<uint32_t>(text.size()));
    std::memcpy(memo + 8, text.data(), text.size());
    blocks[i] = at;
    at += static_cast<uint32_t>(run);
  }
  // The memos first, in one write; the next free block moves only after them.
  if (!file_.Write(static_cast<uint64_t>(next_free_) * block_size_, buffer_.data(), buffer_.size())) {
    blocks.assign(texts.size(), 0);
    return kErrWrite;
  }
  unsigned char head[4];
  PutBe32(head, at);
  if (!file_.WriteHead(0, head, sizeof head)) {
    blocks.assign(texts.size(), 0);
    return kErrWrite;
  }
  next_free_ = at;
  return kDone;
}

}  // namespace mv::xbase
