// boxdeck-mkimage: makes an update image ("*.img") for tests, demos and the receiver
// emulator: the 144-byte header and a payload that depends only on the seed and size.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "update/image_writer.h"
#include "update/rootfs_archive.h"

namespace {

const char kDescription[] =
    "Writes an update image: the 144-byte header (byte 0 zero, the model text from byte 1,\n"
    "the image descriptor from byte 64 with big-endian numbers, the name at byte 112) and\n"
    "SIZE payload bytes from a seeded generator (the same seed and size give the same bytes).\n"
    "data_offset is 144, data_size the payload size and data_crc the payload's CRC-32 (zlib)\n"
    "unless given. Numbers take decimal or 0x hexadecimal.\n"
    "With --rootfs DIR the payload is DIR packed as a gzip tar (owner root, names \"./...\"),\n"
    "the image's root file system as the receiver's multiboot tools unpack it; --size and\n"
    "--seed are then not used.\n"
    "Example: boxdeck-mkimage --model pra410-flash --name \"demo 1.0\" --size 65536 demo.img";

}  // namespace

int main(int argc, char** argv)
{
    // Starts from a default-constructed UpdateImageSpec, so every option left out keeps the spec's
    // own defaults, which is what lets the test build the same request by hand.
    boxdeck::UpdateImageSpec request;
    std::string out, rootfs;
    // Parsed into locals rather than straight into the request so that the request's fields are
    // set only when the option appears.
    std::uint32_t dataOffset = 0, dataSize = 0, dataCrc = 0;

    CLI::App app(kDescription, "boxdeck-mkimage");
    app.add_option("--model", request.header.modelText, "image model text (bytes 1 to 63), as in model.ini's second column")
        ->required();
    app.add_option("--name", request.header.name, "image name (at most 32 characters)");
    app.add_option("--size", request.payloadSize, "payload bytes after the header (default 0)");
    app.add_option("--seed", request.seed, "payload generator seed (default 1)");
    auto* rootfsOption = app.add_option("--rootfs", rootfs, "payload: this directory as the image's root file system")
                             ->check(CLI::ExistingDirectory);
    // Giving --size or --seed together with --rootfs makes parsing fail, since both only shape the
    // generated payload.
    rootfsOption->excludes(app.get_option("--size"))->excludes(app.get_option("--seed"));
    app.add_option("--magic", request.header.magic, "descriptor magic (default 0x4244494d)");
    app.add_option("--vendor-id", request.header.vendorId, "vendor_id (default 1)");
    app.add_option("--product-id", request.header.productId, "product_id (default 1)");
    app.add_option("--hw-model", request.header.hwModel, "hw_model (default 1)");
    app.add_option("--hw-version", request.header.hwVersion, "hw_version (default 1)");
    app.add_option("--start-addr", request.header.startAddr, "start_addr (default 0)");
    app.add_option("--erase-size", request.header.eraseSize, "erase_size (default 0x20000)");
    auto* offsetOption = app.add_option("--data-offset", dataOffset, "data_offset instead of 144");
    auto* sizeOption = app.add_option("--data-size", dataSize, "data_size instead of the payload size");
    auto* crcOption = app.add_option("--data-crc", dataCrc, "data_crc instead of the payload's CRC-32");
    app.add_option("OUT.img", out, "the image file to write")->required();
    CLI11_PARSE(app, argc, argv);

    // Tests whether the option appeared, not its value, so an explicit --data-crc 0 still replaces
    // the computed CRC.
    if (*offsetOption)
        request.dataOffset = dataOffset;
    if (*sizeOption)
        request.dataSize = dataSize;
    if (*crcOption)
        request.dataCrc = dataCrc;

    std::string whyNot;
    if (*rootfsOption) {
        std::vector<std::uint8_t> archive;
        // The packed archive becomes the payload itself; on failure whyNot holds the reason and
        // WriteUpdateImage is never called.
        if (boxdeck::PackRootFileSystem(rootfs, archive, &whyNot) != 0) {
            std::cerr << "boxdeck-mkimage: " << whyNot << "\n";
            return 1;
        }
        request.payload = std::move(archive);
    }
    // Any failure is reported through whyNot and ends with exit status 1.
    if (boxdeck::WriteUpdateImage(out, request, &whyNot) != 0) {
        std::cerr << "boxdeck-mkimage: " << whyNot << "\n";
        return 1;
    }
    // The summary prints the header as UpdateImageHeader derives it from the request, not the raw
    // option values, so data_crc appears even when --data-crc was not given.
    const auto header = boxdeck::UpdateImageHeader(request);
    // With --rootfs the payload vector is set and its size counts; otherwise payloadSize generated
    // bytes follow the header.
    const std::uint64_t payloadBytes = request.payload ? request.payload->size() : request.payloadSize;
    std::printf("%s: model \"%s\", name \"%s\", %llu payload bytes, data_crc 0x%08x\n", out.c_str(),
                header.modelText.c_str(), header.name.c_str(), static_cast<unsigned long long>(payloadBytes),
                static_cast<unsigned>(header.dataCrc));
    return 0;
}
