#include "output/output_folder.h"

#include <cerrno>
#include <utility>

#include "platform/file_system.h"

namespace tarnwick {

namespace {

// errno after a failed call, or EIO when the call left it unset.
int lastError() { return errno != 0 ? errno : EIO; }

// A file of a folder on disk, open only while it is written.
class DiskFile final : public FilePlace::File {
public:
    int write(std::span<const std::uint8_t> bytes) override { return file.write(bytes) ? 0 : lastError(); }
    int finish() override { return file.close() ? 0 : lastError(); }
    void discard() override { file.remove(); }

    OutputFile file;
};

class FolderOnDisk final : public FilePlace {
public:
    explicit FolderOnDisk(std::string path) : path(std::move(path)) {}

    std::unique_ptr<File> create(std::string_view name, int& error) override {
        auto made = std::make_unique<DiskFile>();
        errno = 0;
        if (!made->file.create(path, name)) {
            error = lastError();
            return nullptr;
        }
        return made;
    }

private:
    const std::string path;
};

}  // namespace

OutputFolder::OutputFolder(std::string path)
    : ownPlace(std::make_unique<FolderOnDisk>(std::move(path))), place(ownPlace.get()) {}

OutputFolder::OutputFolder(FilePlace& place) : place(&place) {}

OutputFolder::~OutputFolder() = default;

// Every file is made here: created, written from what content hands over,
// finished, and on any failure removed, so that a file cut short never passes
// for an extracted one. content(write) gives the pieces and answers whether
// the content came out whole.
template <typename Content>
BlockResult OutputFolder::make(std::string_view name, BlockReport& report, Content&& content) {
    int error = 0;
    std::unique_ptr<FilePlace::File> file;
    if (place != nullptr) {
        file = place->create(name, error);
        if (!file && error == 0) error = EIO;
    }
    const bool created = file != nullptr;
    std::uint64_t size = 0;
    const BlockProblem problem = content([&](std::span<const std::uint8_t> piece) {
        size += piece.size();
        // Once the file has failed, the rest is dropped; the content is still read to its end.
        if (created && error == 0) error = file->write(piece);
        return true;
    });
    if (created && error == 0 && problem == BlockProblem::None) error = file->finish();
    report.contentSize = size;
    if (error == 0 && problem == BlockProblem::None) {
        written.fetch_add(1, std::memory_order_relaxed);
        return BlockOk;
    }
    if (created) file->discard();
    if (error != 0) {
        report.problem = created ? BlockProblem::CannotWrite : BlockProblem::CannotCreate;
        report.systemError = error;
        return BlockCannotWrite;
    }
    report.problem = problem;
    return problem == BlockProblem::OutOfMemory ? BlockCannotWrite : BlockCorrupt;
}

BlockResult OutputFolder::write(std::string_view name, std::span<const std::uint8_t> bytes, BlockReport& report) {
    return make(name, report, [&](const auto& write) {
        write(bytes);
        return BlockProblem::None;
    });
}

BlockResult OutputFolder::write(std::string_view name, const Inflater& inflated, BlockReport& report) {
    return make(name, report, [&](const auto& write) {
        inflated.forEachPiece(write);
        return BlockProblem::None;
    });
}

BlockResult OutputFolder::writeStreamed(std::string_view name,
                                        const std::function<BlockProblem(const PieceWriter&)>& produce,
                                        BlockReport& report) {
    return make(name, report, [&](const auto& write) { return produce(write); });
}

}  // namespace tarnwick
