// Reading an Outlook data file's node and block indexes and the property contexts of its nodes
// from the bytes, for the parts that libpff refuses as a whole.
#include "platform/mapi/PstRaw.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <unistd.h>

namespace qnmapi::pst {

namespace {

// kPage is both the unit in which WalkIndex reads index pages and, with two bytes added, the
// length of header that Open needs to reach byte 513.
constexpr size_t kPage = 512;
// Deepest recursion WalkIndex accepts, counted from 0 at the root page.
constexpr int kMaxLevels = 16;
// A block's stored size is a 16-bit number and could claim up to 65535 bytes; ReadBlock refuses
// whatever is above this bound.
constexpr size_t kMaxBlock = 8192;
// 256 MiB. ReadTree applies it to the summed blocks of one tree, and ReadPropertiesAt applies it
// once more to the bytes of a node's values together.
constexpr size_t kMaxTree = size_t{256} << 20;

// The permutation that decodes the blocks of a file with "compressible" encoding.
constexpr unsigned char kDecode[256] = {
    0x47, 0xF1, 0xB4, 0xE6, 0x0B, 0x6A, 0x72, 0x48, 0x85, 0x4E, 0x9E, 0xEB, 0xE2, 0xF8, 0x94, 0x53,
    0xE0, 0xBB, 0xA0, 0x02, 0xE8, 0x5A, 0x09, 0xAB, 0xDB, 0xE3, 0xBA, 0xC6, 0x7C, 0xC3, 0x10, 0xDD,
    0x39, 0x05, 0x96, 0x30, 0xF5, 0x37, 0x60, 0x82, 0x8C, 0xC9, 0x13, 0x4A, 0x6B, 0x1D, 0xF3, 0xFB,
    0x8F, 0x26, 0x97, 0xCA, 0x91, 0x17, 0x01, 0xC4, 0x32, 0x2D, 0x6E, 0x31, 0x95, 0xFF, 0xD9, 0x23,
    0xD1, 0x00, 0x5E, 0x79, 0xDC, 0x44, 0x3B, 0x1A, 0x28, 0xC5, 0x61, 0x57, 0x20, 0x90, 0x3D, 0x83,
    0xB9, 0x43, 0xBE, 0x67, 0xD2, 0x46, 0x42, 0x76, 0xC0, 0x6D, 0x5B, 0x7E, 0xB2, 0x0F, 0x16, 0x29,
    0x3C, 0xA9, 0x03, 0x54, 0x0D, 0xDA, 0x5D, 0xDF, 0xF6, 0xB7, 0xC7, 0x62, 0xCD, 0x8D, 0x06, 0xD3,
    0x69, 0x5C, 0x86, 0xD6, 0x14, 0xF7, 0xA5, 0x66, 0x75, 0xAC, 0xB1, 0xE9, 0x45, 0x21, 0x70, 0x0C,
    0x87, 0x9F, 0x74, 0xA4, 0x22, 0x4C, 0x6F, 0xBF, 0x1F, 0x56, 0xAA, 0x2E, 0xB3, 0x78, 0x33, 0x50,
    0xB0, 0xA3, 0x92, 0xBC, 0xCF, 0x19, 0x1C, 0xA7, 0x63, 0xCB, 0x1E, 0x4D, 0x3E, 0x4B, 0x1B, 0x9B,
    0x4F, 0xE7, 0xF0, 0xEE, 0xAD, 0x3A, 0xB5, 0x59, 0x04, 0xEA, 0x40, 0x55, 0x25, 0x51, 0xE5, 0x7A,
    0x89, 0x38, 0x68, 0x52, 0x7B, 0xFC, 0x27, 0xAE, 0xD7, 0xBD, 0xFA, 0x07, 0xF4, 0xCC, 0x8E, 0x5F,
    0xEF, 0x35, 0x9C, 0x84, 0x2B, 0x15, 0xD5, 0x77, 0x34, 0x49, 0xB6, 0x12, 0x0A, 0x7F, 0x71, 0x88,
    0xFD, 0x9D, 0x18, 0x41, 0x7D, 0x93, 0xD8, 0x58, 0x2C, 0xCE, 0xFE, 0x24, 0xAF, 0xDE, 0xB8, 0x36,
    0xC8, 0xA1, 0x80, 0xA6, 0x99, 0x98, 0xA8, 0x2F, 0x0E, 0x81, 0x65, 0x73, 0xE4, 0xC2, 0xA2, 0x8A,
    0xD4, 0xE1, 0x11, 0xD0, 0x08, 0x8B, 0x2A, 0xF2, 0xED, 0x9A, 0x64, 0x3F, 0xC1, 0x6C, 0xF9, 0xEC};

// Bytes 0x34 0x12 give 0x1234. The casts to unsigned char matter where char is signed: a byte of
// 0x80 or more would otherwise be sign-extended and spoil the upper bits. There is no bounds check
// here, nor in Le32 and Le64, so callers must first make sure that the string reaches past `at` by
// the width they read.
std::uint16_t Le16(const std::string& s, size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                      (static_cast<unsigned char>(s[at + 1]) << 8));
}
std::uint32_t Le32(const std::string& s, size_t at) {
    return static_cast<std::uint32_t>(Le16(s, at)) | (static_cast<std::uint32_t>(Le16(s, at + 2)) << 16);
}
std::uint64_t Le64(const std::string& s, size_t at) {
    return static_cast<std::uint64_t>(Le32(s, at)) | (static_cast<std::uint64_t>(Le32(s, at + 4)) << 32);
}

// Tested on the bid as it stands in a reference. It decides both whether ReadBlock decodes the
// bytes and whether EachBlock and FirstBlock follow the block as a list of further ids.
constexpr std::uint64_t kInternal = 0x02; // the block is an index of blocks, never encoded

// Types whose value sits in the record itself.
bool Inline(ULONG type) {
    // A property record has four bytes for its value, so 8-byte types such as PT_DOUBLE are absent
    // here and are reached through an id. MV_FLAG is not masked off: a multi-valued PT_LONG is
    // therefore not inline, and its four bytes are taken as an id as well.
    return type == PT_I2 || type == PT_LONG || type == PT_R4 || type == PT_ERROR || type == PT_BOOLEAN;
}

// Decides whether ReadPropertiesAt takes a record's type as real or reports the property as
// damaged. The multi-value flag is masked off first, so a list of a known type is known too.
bool Known(ULONG type) {
    switch (type & ~MV_FLAG) {
    case PT_I2:
    case PT_LONG:
    case PT_R4:
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_ERROR:
    case PT_BOOLEAN:
    case PT_OBJECT:
    case PT_I8:
    case PT_STRING8:
    case PT_UNICODE:
    case PT_SYSTIME:
    case PT_CLSID:
    case PT_BINARY:
    case 0x00FB: // server entry identifier
    case 0x00FD: // restriction
    case 0x00FE: // rule actions
        return true;
    default:
        return false;
    }
}

} // namespace

// Also covers an Open that failed after the descriptor was obtained, since Open leaves fd_ set on
// its later error returns.
RawIndex::~RawIndex() {
    if (fd_ >= 0) ::close(fd_);
}

// Fills `out` with exactly `size` bytes or returns false; a range that runs past the end of the
// file is a failure, not a short result. On failure `out` still has its full length, partly zeros,
// so it must not be used.
bool RawIndex::Read(std::uint64_t offset, size_t size, std::string& out) const {
    out.assign(size, '\0');
    size_t done = 0;
    while (done < size) {
        // pread may return fewer bytes than asked, hence the loop. It takes its offset as an
        // argument and leaves the descriptor's file position alone, so reads do not depend on one
        // another.
        ssize_t n = ::pread(fd_, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Must succeed before the lookups are used: it loads both indexes whole into nodes_ and blocks_
// and then sorts them for binary search. A damaged root page fails the call, while damage further
// down only leaves entries out.
bool RawIndex::Open(const std::string& path, std::string& why) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        why = "the file cannot be opened";
        return false;
    }
    std::string header;
    if (!Read(0, kPage + 2, header) || header.compare(0, 4, "!BDN") != 0) {
        why = "the file's header cannot be read";
        return false;
    }
    if (Le16(header, 10) != 23) {
        why = "the file's index is of a format that is not read here";
        return false;
    }
    // Byte 513 is why the header is read as kPage + 2 = 514 bytes. Value 0 means blocks are stored
    // as they are, 1 means they go through kDecode; higher values are refused, because their
    // blocks would be read as garbage.
    const unsigned char crypt = static_cast<unsigned char>(header[513]);
    if (crypt > 1) {
        why = "the file's blocks are encoded in a way that is not read here";
        return false;
    }
    permute_ = crypt == 1;
    // One walk collects nodes, the other blocks. The root's level is not known beforehand, so -1
    // switches off the level check for that page.
    if (!WalkIndex(Le64(header, 224), true, -1, 0, why) || !WalkIndex(Le64(header, 240), false, -1, 0, why))
        return false;
    // Sorts by id and keeps one entry per id. The sort is stable and unique keeps the first of
    // equal neighbours, so among duplicates the one met first in the walk wins. FindNode and
    // FindBlock need this order for lower_bound.
    auto seal = [](auto& list) {
        auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
        std::stable_sort(list.begin(), list.end(), byId);
        list.erase(std::unique(list.begin(), list.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   list.end());
        list.shrink_to_fit();
    };
    seal(nodes_);
    seal(blocks_);
    return true;
}

// Returns null for an unknown id. The pointer leads into nodes_ itself, so it holds only as long
// as that list is not changed.
const RawIndex::Node* RawIndex::FindNode(ULONG node) const {
    auto it = std::lower_bound(nodes_.begin(), nodes_.end(), node,
                               [](const auto& entry, ULONG id) { return entry.first < id; });
    return it != nodes_.end() && it->first == node ? &it->second : nullptr;
}

// Expects the lowest bit of `bid` to be cleared already, as WalkIndex stores the ids that way; an
// id with the bit set would find nothing.
const RawIndex::Block* RawIndex::FindBlock(std::uint64_t bid) const {
    auto it = std::lower_bound(blocks_.begin(), blocks_.end(), bid,
                               [](const auto& entry, std::uint64_t id) { return entry.first < id; });
    return it != blocks_.end() && it->first == bid ? &it->second : nullptr;
}

// Reads one index page and, on levels above 0, the pages below it; leaf entries are appended to
// nodes_ or blocks_ in the order met. `expected` is the level the parent demands, one less than
// its own, so the levels fall strictly towards 0.
bool RawIndex::WalkIndex(std::uint64_t offset, bool nodes, int expected, int depth, std::string& why) {
    std::string page;
    const unsigned char want = nodes ? 0x81 : 0x80;
    // The order of the tests matters: the page's bytes are looked at only after Read has filled
    // them. pages_ remembers each offset tried, so a page that is pointed to twice, or that points
    // back to an ancestor, is refused the second time and its entries are not collected again.
    if (depth > kMaxLevels || !pages_.insert(offset).second || !Read(offset, kPage, page) ||
        static_cast<unsigned char>(page[496]) != want ||
        (expected >= 0 && static_cast<unsigned char>(page[491]) != expected)) {
        why = std::string("the file's ") + (nodes ? "node" : "block") + " index is damaged";
        return false;
    }
    const size_t count = static_cast<unsigned char>(page[488]);
    const size_t size = static_cast<unsigned char>(page[490]);
    const int level = static_cast<unsigned char>(page[491]);
    // The entries must fit in the 488 bytes ahead of the count: 20 entries of 24 bytes take 480
    // and pass, 21 would take 504 and are refused. This keeps the reads in the loop inside the
    // page, together with the minimum entry size checked in each branch.
    if (size == 0 || count * size > 488) {
        why = std::string("the file's ") + (nodes ? "node" : "block") + " index is damaged";
        return false;
    }
    for (size_t k = 0; k < count; ++k) {
        const size_t at = k * size;
        if (level > 0) {
            if (size < 24) return false;
            // A damaged branch costs what is below it, not the rest of the index.
            std::string ignored;
            // The result is dropped on purpose, and the reason goes to a string of its own so that
            // `why` does not report a failure when the walk as a whole succeeds.
            WalkIndex(Le64(page, at + 16), nodes, level - 1, depth + 1, ignored);
        } else if (nodes) {
            if (size < 32) return false;
            Node n;
            n.data = Le64(page, at + 8);
            n.sub = Le64(page, at + 16);
            n.parent = Le32(page, at + 24);
            nodes_.emplace_back(static_cast<ULONG>(Le64(page, at)), n);
        } else {
            if (size < 24) return false;
            Block b;
            b.offset = Le64(page, at + 8);
            b.size = Le16(page, at + 16);
            // The lowest bit is cleared here and again in ReadBlock and DataBlockOf, so a
            // reference finds its block whether or not it carries that bit: 0x25 and 0x24 both
            // lead to the entry 0x24.
            blocks_.emplace_back(Le64(page, at) & ~std::uint64_t{1}, b);
        }
    }
    return true;
}

// Returns the children of `parent` whose low five id bits are among `types`: id 0x8022 has 0x8022
// & 0x1F = 2 and is returned only if 2 is listed. An unknown parent gives an empty list.
std::vector<ULONG> RawIndex::ChildrenOf(ULONG parent, std::initializer_list<ULONG> types) const {
    // Every node under its parent, made at the first call: one pass over the index for all the
    // folders of the file, the children of each in node-id order.
    if (!childrenMade_) {
        // The map is built once and not refreshed, so the first call has to come after Open has
        // filled nodes_. A node that names itself as parent is left out; otherwise a caller
        // descending through the children would never reach an end.
        childrenMade_ = true;
        for (const auto& [id, node] : nodes_)
            if (node.parent != id) children_[node.parent].push_back(id);
    }
    std::vector<ULONG> out;
    auto it = children_.find(parent);
    if (it == children_.end()) return out;
    for (ULONG id : it->second)
        if (std::find(types.begin(), types.end(), id & 0x1F) != types.end()) out.push_back(id);
    return out;
}

// Finds, reads and decodes one block. `bid` is looked up without its lowest bit, but the kInternal
// test uses the rest of it, so callers must pass the reference as stored.
bool RawIndex::ReadBlock(std::uint64_t bid, std::string& out, std::string& why) const {
    const Block* it = FindBlock(bid & ~std::uint64_t{1});
    if (!it || it->size > kMaxBlock || !Read(it->offset, it->size, out)) {
        why = "a block of the file cannot be found";
        return false;
    }
    // Decoding goes byte by byte through the table and keeps the length. Index blocks are left
    // alone, since they are stored plain even in an encoded file; decoding them would scramble the
    // ids they hold.
    if (permute_ && !(bid & kInternal))
        for (char& c : out)
            c = static_cast<char>(kDecode[static_cast<unsigned char>(c)]);
    return true;
}

// Appends the data blocks to `out` in file order without joining them, because heap ids name a
// block by its position and table rows end at block borders. `out` is not cleared and `total` is
// not reset: callers pass an empty list and zero. After a failure `out` may hold the blocks read
// so far.
bool RawIndex::ReadTree(std::uint64_t bid, Blocks& out, int depth, size_t& total, std::string& why) const {
    return EachBlock(
        bid, [&](std::string& block) { out.push_back(std::move(block)); }, depth, total, kMaxTree, why);
}

// Hands the data blocks under `bid` to `take` one by one, in order, and stops at the first
// failure; blocks already handed over are not taken back. `total` is shared by the whole
// recursion, so `limit` bounds the sum and not each block. `take` may move the string away, as
// nothing reads it afterwards.
bool RawIndex::EachBlock(std::uint64_t bid, const std::function<void(std::string&)>& take, int depth,
                         size_t& total, size_t limit, std::string& why) const {
    std::string block;
    if (!ReadBlock(bid, block, why)) return false;
    if (!(bid & kInternal)) {
        total += block.size();
        if (total > limit) {
            why = "a value too large to be real";
            return false;
        }
        take(block);
        return true;
    }
    // XBLOCK (level 1) or XXBLOCK (level 2): a type of 1, a level, a count, a total, then ids.
    if (depth > 2 || block.size() < 8 || block[0] != 0x01) {
        why = "a block list of the file is damaged";
        return false;
    }
    const size_t count = Le16(block, 2);
    // Three ids need 8 + 8 * 3 = 32 bytes. A count that claims more than the block holds is
    // refused before the first id is read.
    if (8 + 8 * count > block.size()) {
        why = "a block list of the file is damaged";
        return false;
    }
    for (size_t k = 0; k < count; ++k)
        if (!EachBlock(Le64(block, 8 + 8 * k), take, depth + 1, total, limit, why)) return false;
    return true;
}

// Follows only the first id of each list until it meets a data block, so the cost is at most three
// block reads however large the node is. `out` gets that one block appended.
bool RawIndex::FirstBlock(std::uint64_t bid, Blocks& out, std::string& why) const {
    std::string block;
    for (int depth = 0; depth <= 2; ++depth) {
        if (!ReadBlock(bid, block, why)) return false;
        if (!(bid & kInternal)) {
            out.push_back(std::move(block));
            return true;
        }
        // 16 bytes are the 8-byte head and one id; a list with a count of zero has no first block
        // to follow.
        if (block.size() < 16 || block[0] != 0x01 || Le16(block, 2) == 0) break;
        bid = Le64(block, 8);
    }
    why = "a block list of the file is damaged";
    return false;
}

// Collects a node's subnodes as id to (data bid, subnode bid), going through index blocks to the
// leaves. emplace keeps the first entry for a repeated id. One unreadable branch fails the whole
// call, with `out` possibly filled in part.
bool RawIndex::ReadSubnodes(std::uint64_t bid, std::map<ULONG, std::pair<std::uint64_t, std::uint64_t>>& out,
                            int depth, std::string& why) const {
    std::string block;
    if (depth > 2 || !ReadBlock(bid, block, why)) return false;
    // SLBLOCK (level 0) or SIBLOCK (level 1): a type of 2, a level, a count, padding, entries.
    if (block.size() < 8 || block[0] != 0x02) {
        why = "the subnodes of a node are damaged";
        return false;
    }
    const int level = static_cast<unsigned char>(block[1]);
    const size_t count = Le16(block, 2);
    // A leaf entry is id, data bid and subnode bid, 3 * 8 = 24 bytes; an index entry is a key and
    // the bid of the next block, 2 * 8 = 16.
    const size_t size = level == 0 ? 24 : 16;
    if (8 + size * count > block.size()) {
        why = "the subnodes of a node are damaged";
        return false;
    }
    for (size_t k = 0; k < count; ++k) {
        const size_t at = 8 + size * k;
        if (level == 0)
            out.emplace(static_cast<ULONG>(Le64(block, at)),
                        std::make_pair(Le64(block, at + 8), Le64(block, at + 16)));
        else if (!ReadSubnodes(Le64(block, at + 8), out, depth + 1, why))
            return false;
    }
    return true;
}

// Cuts one item out of a heap. The id holds five zero bits, then an item number from 1 in 11 bits,
// then the block's position: 0x00010040 is item 2 of heap[1]. `heap` must therefore hold the
// blocks from the first one on, without gaps. An item of no length is a success with empty `out`.
bool RawIndex::HeapItem(const Blocks& heap, ULONG hid, std::string& out) {
    if ((hid & 0x1F) != 0) return false;
    const size_t index = (hid >> 5) & 0x7FF;
    const size_t blockIndex = hid >> 16;
    if (index == 0 || blockIndex >= heap.size()) return false;
    const std::string& b = heap[blockIndex];
    if (b.size() < 2) return false;
    // Each block starts with the offset of its map, which is a count, two bytes not used here, and
    // count + 1 offsets. With offsets 12, 20 and 50 there are two items, and item 2 is the 30
    // bytes from 20 to 50. The extra offset ends the last item, hence allocations + 1 in the
    // check.
    const size_t map = Le16(b, 0);
    if (map + 4 > b.size()) return false;
    const size_t allocations = Le16(b, map);
    if (index > allocations || map + 4 + 2 * (allocations + 1) > b.size()) return false;
    const size_t begin = Le16(b, map + 4 + 2 * (index - 1));
    const size_t end = Le16(b, map + 4 + 2 * index);
    // Items lie ahead of the map, so an end beyond it means a damaged offset.
    if (begin > end || end > map) return false;
    out = b.substr(begin, end - begin);
    return true;
}

// Entries and damaged ids are appended to the caller's lists, which should come in empty:
// ReadPropertiesAt judges by `entries` whether anything was read.
bool RawIndex::ReadProperties(ULONG node, std::vector<RawEntry>& entries, std::vector<ULONG>& damaged,
                              std::string& why) const {
    const Node* it = FindNode(node);
    if (!it) {
        why = "the node is not in the file's index";
        return false;
    }
    return ReadPropertiesAt(it->data, it->sub, entries, damaged, why);
}

// Same as ReadProperties for something that has no entry of its own in the file's index, such as
// an attachment: it is looked up among the subnodes of `node`.
bool RawIndex::ReadSubnodeProperties(ULONG node, ULONG subnode, std::vector<RawEntry>& entries,
                                     std::vector<ULONG>& damaged, std::string& why) const {
    const Node* it = FindNode(node);
    if (!it) {
        why = "the node is not in the file's index";
        return false;
    }
    std::map<ULONG, std::pair<std::uint64_t, std::uint64_t>> subnodes;
    if (!it->sub || !ReadSubnodes(it->sub, subnodes, 0, why)) {
        // A subnode bid of 0 leaves `why` as it came in, so the reason is supplied here; callers
        // pass an empty `why`.
        if (why.empty()) why = "the node has no subnodes";
        return false;
    }
    auto sub = subnodes.find(subnode);
    if (sub == subnodes.end()) {
        why = "the subnode is not in the node's index";
        return false;
    }
    return ReadPropertiesAt(sub->second.first, sub->second.second, entries, damaged, why);
}

// Reads a property context: the heap's first block names a tree header, which names the records. A
// property whose value cannot be read goes to `damaged` and the rest are still returned. The
// result is false only if nothing could be read; after partial damage it is true, although `why`
// may be set.
bool RawIndex::ReadPropertiesAt(std::uint64_t data, std::uint64_t subBlock, std::vector<RawEntry>& entries,
                                std::vector<ULONG>& damaged, std::string& why) const {
    Blocks heap;
    size_t total = 0;
    if (!ReadTree(data, heap, 0, total, why)) return false;
    std::string bth, records;
    // The header must state 2-byte keys and 6-byte values, since the loops below step by 8 bytes
    // per record (2 + 6) and by 6 per index entry (2 and a 4-byte heap id).
    if (heap.empty() || heap[0].size() < 12 || static_cast<unsigned char>(heap[0][2]) != 0xEC ||
        static_cast<unsigned char>(heap[0][3]) != 0xBC || !HeapItem(heap, Le32(heap[0], 4), bth) ||
        bth.size() < 8 || static_cast<unsigned char>(bth[0]) != 0xB5 || bth[1] != 2 || bth[2] != 6) {
        why = "the property context is damaged";
        return false;
    }
    std::map<ULONG, std::pair<std::uint64_t, std::uint64_t>> subnodes;
    bool subnodesRead = false;
    std::string subnodeWhy;
    // The records of the tree: index levels lead to leaves of 8-byte records.
    std::vector<std::pair<ULONG, int>> pending{{Le32(bth, 4), static_cast<unsigned char>(bth[3])}};
    // Bounds on the work a damaged tree can cause. The loop tests entries and bytes between heap
    // items, so the item being read is finished even if it passes the limit.
    size_t visited = 0, bytes = 0;
    while (!pending.empty() && entries.size() <= 0xFFFF && bytes <= kMaxTree) {
        // Taken from the back, so the last branch is read first: with index levels present, the
        // entries do not come out in property id order.
        auto [hid, level] = pending.back();
        pending.pop_back();
        if (hid == 0) continue;
        if (++visited > 4096 || level > 8 || !HeapItem(heap, hid, records)) {
            why = "the property context's index is damaged";
            // Once some entries are in hand, a bad branch is skipped and the others are still
            // read.
            if (entries.empty()) return false;
            continue;
        }
        if (level > 0) {
            for (size_t at = 0; at + 6 <= records.size(); at += 6)
                pending.emplace_back(Le32(records, at + 2), level - 1);
            continue;
        }
        for (size_t at = 0; at + 8 <= records.size(); at += 8) {
            const ULONG id = Le16(records, at);
            const ULONG type = Le16(records, at + 2);
            const ULONG hnid = Le32(records, at + 4);
            if (id == 0 && type == 0 && hnid == 0) continue; // an empty record
            if (!Known(type)) {
                // The id may still be good although the type is not, so the property is reported
                // as damaged; id 0 names nothing and is dropped.
                if (id != 0) damaged.push_back(id);
                continue;
            }
            RawEntry raw{id, type, {}};
            if (Inline(type)) {
                // The four bytes are put back in file order, lowest first, then cut to the type's
                // width: a PT_I2 with hnid 0x00000102 becomes 02 01 00 00 and then 02 01.
                raw.data.resize(4);
                for (int k = 0; k < 4; ++k)
                    raw.data[static_cast<size_t>(k)] = static_cast<char>((hnid >> (8 * k)) & 0xFF);
                if (type == PT_I2) raw.data.resize(2);
                if (type == PT_BOOLEAN) raw.data.resize(1);
            } else if (hnid == 0) {
                // no bytes
            } else if ((hnid & 0x1F) == 0) {
                // Low five bits of zero mark a heap id; other values name a subnode, which holds
                // what is kept outside the heap.
                if (!HeapItem(heap, hnid, raw.data)) {
                    damaged.push_back(id);
                    continue;
                }
            } else {
                // The subnode list is read at most once, and only when a value needs it. If it
                // fails, the partly filled map is emptied, so the values that depend on it are all
                // reported as damaged while those in the heap are kept.
                if (!subnodesRead) {
                    subnodesRead = true;
                    if (subBlock && !ReadSubnodes(subBlock, subnodes, 0, subnodeWhy)) subnodes.clear();
                }
                auto sub = subnodes.find(hnid);
                Blocks parts;
                size_t size = 0;
                std::string ignored;
                if (sub == subnodes.end() || !ReadTree(sub->second.first, parts, 0, size, ignored)) {
                    damaged.push_back(id);
                    continue;
                }
                for (std::string& p : parts)
                    raw.data += p;
            }
            bytes += raw.data.size();
            entries.push_back(std::move(raw));
        }
    }
    return true;
}

// Resolves an id from a table cell by the same rule as ReadPropertiesAt: 0 is an empty value and a
// success, low five bits of zero mean the heap, anything else a subnode. False means the value is
// there but cannot be read.
bool RawIndex::ValueOf(const Blocks& heap,
                       const std::map<ULONG, std::pair<std::uint64_t, std::uint64_t>>& subnodes, ULONG hnid,
                       std::string& out) const {
    out.clear();
    if (hnid == 0) return true;
    if ((hnid & 0x1F) == 0) return HeapItem(heap, hnid, out);
    auto sub = subnodes.find(hnid);
    Blocks parts;
    size_t size = 0;
    std::string ignored;
    if (sub == subnodes.end() || !ReadTree(sub->second.first, parts, 0, size, ignored)) return false;
    for (const std::string& p : parts)
        out += p;
    return true;
}

// Reads the table kept in subnode `table` of `node`. `rows` and `damaged` run in parallel:
// damaged[k] lists the properties of rows[k] whose cells could not be read. A node without that
// subnode gives true and no rows.
bool RawIndex::ReadTable(ULONG node, ULONG table, std::vector<std::vector<RawEntry>>& rows,
                         std::vector<std::vector<ULONG>>& damaged, std::string& why) const {
    rows.clear();
    damaged.clear();
    const Node* it = FindNode(node);
    if (!it) {
        why = "the node is not in the file's index";
        return false;
    }
    std::map<ULONG, std::pair<std::uint64_t, std::uint64_t>> subnodes, own;
    if (it->sub && !ReadSubnodes(it->sub, subnodes, 0, why)) return false;
    auto sub = subnodes.find(table);
    if (sub == subnodes.end()) return true; // no such table
    Blocks heap;
    size_t total = 0;
    if (!ReadTree(sub->second.first, heap, 0, total, why)) return false;
    // These are the table's own subnodes, not the node's: the row matrix and large cell values are
    // looked up here.
    if (sub->second.second && !ReadSubnodes(sub->second.second, own, 0, why)) return false;
    std::string info;
    if (heap.empty() || heap[0].size() < 12 || static_cast<unsigned char>(heap[0][2]) != 0xEC ||
        static_cast<unsigned char>(heap[0][3]) != 0x7C || !HeapItem(heap, Le32(heap[0], 4), info) ||
        info.size() < 22 || static_cast<unsigned char>(info[0]) != 0x7C) {
        why = "the table context is damaged";
        return false;
    }
    // TCINFO: type, column count, the ends of the 4-, 2- and 1-byte cells and of the existence
    // bitmap (the row's size), the row index, the rows, then 8 bytes per column.
    const size_t columns = static_cast<unsigned char>(info[1]);
    const size_t bitmapAt = Le16(info, 6), rowSize = Le16(info, 8);
    // The bitmap has one bit per column, rounded up to bytes: 10 columns take (10 + 7) / 8 = 2. A
    // row size of zero is refused, as the row loop steps by it and would not advance.
    if (info.size() < 22 + 8 * columns || rowSize == 0 || bitmapAt + (columns + 7) / 8 > rowSize) {
        why = "the table context is damaged";
        return false;
    }
    struct Column {
        ULONG tag;
        size_t at, size, bit;
    };
    std::vector<Column> cols;
    for (size_t c = 0; c < columns; ++c) {
        const size_t at = 22 + 8 * c;
        // Tag, offset in the row, width and bitmap bit, 4 + 2 + 1 + 1 bytes. The check that
        // follows keeps cells ahead of the bitmap and bits inside it, which is what lets the row
        // loop index without further tests.
        Column col{Le32(info, at), Le16(info, at + 4), static_cast<unsigned char>(info[at + 6]),
                   static_cast<unsigned char>(info[at + 7])};
        if (col.at + col.size > bitmapAt || col.bit >= columns) continue; // a damaged description
        cols.push_back(col);
    }
    std::string matrix;
    Blocks parts;
    const ULONG rowsId = Le32(info, 14);
    if (rowsId == 0) return true;
    if ((rowsId & 0x1F) == 0) {
        if (!HeapItem(heap, rowsId, matrix)) {
            why = "the rows of the table context cannot be read";
            return false;
        }
        // Wrapped as a single block so that the loop below serves rows from the heap and from a
        // subnode alike.
        parts.push_back(std::move(matrix));
    } else {
        auto r = own.find(rowsId);
        size_t size = 0;
        if (r == own.end() || !ReadTree(r->second.first, parts, 0, size, why)) {
            why = "the rows of the table context cannot be read";
            return false;
        }
    }
    // Rows never span blocks: each block holds whole rows.
    for (const std::string& part : parts)
        for (size_t at = 0; at + rowSize <= part.size() && rows.size() < 0xFFFF; at += rowSize) {
            const std::string row = part.substr(at, rowSize);
            rows.emplace_back();
            damaged.emplace_back();
            for (const Column& col : cols) {
                // Bits count from the high end: bit 10 is in byte 1 under mask 0x80 >> 2 = 0x20. A
                // clear bit means that the row lacks this property, so it goes neither to the row
                // nor to `damaged`.
                if (!(static_cast<unsigned char>(row[bitmapAt + col.bit / 8]) & (0x80 >> (col.bit % 8))))
                    continue;
                const ULONG id = PROP_ID(col.tag), type = PROP_TYPE(col.tag);
                RawEntry raw{id, type, {}};
                // Cells can be up to 8 bytes wide, so 8-byte types such as PT_SYSTIME sit in the
                // row here, unlike in a property record. Other types need a 4-byte cell holding an
                // id for ValueOf.
                const bool fixed = !(type & MV_FLAG) && type != PT_CLSID && Known(type) &&
                                   type != PT_STRING8 && type != PT_UNICODE && type != PT_BINARY &&
                                   type != PT_OBJECT && col.size <= 8;
                if (fixed) {
                    raw.data = row.substr(col.at, col.size);
                } else if (col.size != 4 || !ValueOf(heap, own, Le32(row, col.at), raw.data)) {
                    damaged.back().push_back(id);
                    continue;
                }
                rows.back().push_back(std::move(raw));
            }
        }
    return true;
}

// Lists the row ids of the table that is the node's own data, without reading the cells. After a
// failure `ids` may hold those from blocks read before it.
bool RawIndex::TableRowIds(ULONG node, std::vector<ULONG>& ids, std::string& why) const {
    ids.clear();
    const Node* it = FindNode(node);
    if (!it) {
        why = "the node is not in the file's index";
        return false;
    }
    // The table's description sits in the first block of its heap, which holds the text of its
    // cells too (as large as the table): only that block is read, unless the description or
    // the rows lie further on.
    Blocks heap;
    size_t total = 0;
    bool whole = false;
    if (!FirstBlock(it->data, heap, why)) return false;
    std::string info;
    // Checks the heap as it stands and fills `info`. With only the first block loaded, a
    // description in a later block makes HeapItem fail, which leads to the full read and a second
    // try.
    auto describe = [&] {
        return !heap.empty() && heap[0].size() >= 12 && static_cast<unsigned char>(heap[0][2]) == 0xEC &&
               static_cast<unsigned char>(heap[0][3]) == 0x7C && HeapItem(heap, Le32(heap[0], 4), info) &&
               info.size() >= 22 && static_cast<unsigned char>(info[0]) == 0x7C;
    };
    if (!describe()) {
        heap.clear();
        whole = true;
        if (!ReadTree(it->data, heap, 0, total, why)) return false;
        if (!describe()) {
            why = "the table context is damaged";
            return false;
        }
    }
    const size_t rowSize = Le16(info, 8);
    // A row must hold at least its 4-byte id; this also rules out a step of zero in `take`, which
    // would never end.
    if (rowSize < 4) {
        why = "the table context is damaged";
        return false;
    }
    const ULONG rowsId = Le32(info, 14);
    if (rowsId == 0) return true;
    // Rows never span blocks; each row starts with its id (the node it stands for). The blocks
    // are taken one at a time: a folder's contents table is as large as the folder.
    auto take = [&](const std::string& part) {
        for (size_t at = 0; at + rowSize <= part.size(); at += rowSize)
            ids.push_back(Le32(part, at));
    };
    if ((rowsId & 0x1F) == 0) {
        std::string matrix;
        if (!HeapItem(heap, rowsId, matrix)) {
            // ReadTree appends, so the first block has to go first; left in place it would shift
            // each block by one and heap ids would hit the wrong one. `whole` avoids reading the
            // same heap again when it was already complete.
            heap.clear();
            if (whole || !ReadTree(it->data, heap, 0, total, why) || !HeapItem(heap, rowsId, matrix)) {
                why = "the rows of the table context cannot be read";
                return false;
            }
        }
        take(matrix);
        return true;
    }
    std::map<ULONG, std::pair<std::uint64_t, std::uint64_t>> own;
    if (!it->sub || !ReadSubnodes(it->sub, own, 0, why)) {
        why = "the rows of the table context cannot be read";
        return false;
    }
    auto r = own.find(rowsId);
    size_t size = 0;
    // Read a block at a time, a table is not held whole: no bound on its size but the file's.
    if (r == own.end() || !EachBlock(r->second.first, take, 0, size, SIZE_MAX, why)) {
        why = "the rows of the table context cannot be read";
        return false;
    }
    return true;
}

// Tells where the block named by the node's data bid lies in the file and its stored size, without
// reading it. If that bid carries kInternal, this is the block list and not the data itself. On
// false, `offset` and `size` are left untouched.
bool RawIndex::DataBlockOf(ULONG node, std::uint64_t& offset, std::uint32_t& size) const {
    const Node* it = FindNode(node);
    if (!it) return false;
    const Block* b = FindBlock(it->data & ~std::uint64_t{1});
    if (!b) return false;
    offset = b->offset;
    size = b->size;
    return true;
}

} // namespace qnmapi::pst
