// A reader of the parts of a PE32 file that the installer's checks need:
// the resource tree (type, id, language -> file bytes), the names of the
// imported DLLs, the fields that hold a time and the header's checksum.
// Every offset is bounds-checked against the file.
#ifndef TESTS_INSTALLER_PE_RESOURCES_H
#define TESTS_INSTALLER_PE_RESOURCES_H

#include <cstdint>
#include <string>
#include <vector>

struct PeResource {
    std::u16string typeName;  // empty when the type is a number
    uint32_t typeId = 0;
    uint32_t id = 0;
    uint32_t language = 0;
    uint32_t fileOffset = 0;
    uint32_t size = 0;
};

// A field that holds a time, where a linker or resource compiler may leave
// the clock: the COFF header's, each import descriptor's, each resource
// directory table's, each debug directory entry's, the export and load
// configuration directories'.
struct PeTimeField {
    std::string where;
    uint32_t value = 0;
};

class PeFile {
public:
    // False, with `error` set, when the file is not a readable PE32 image.
    bool Load(const std::string& path, std::string* error);

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    const std::vector<PeResource>& Resources() const { return m_resources; }
    const std::vector<std::string>& Imports() const { return m_imports; }
    const std::vector<PeTimeField>& TimeFields() const { return m_times; }

    // The optional header's checksum, and the one the loader's algorithm
    // gives for the file's bytes.
    uint32_t CheckSum() const;
    uint32_t ComputeCheckSum() const;

    // The resource of a numbered or named type; null if absent.
    const PeResource* Find(uint32_t typeId, uint32_t id) const;
    const PeResource* Find(const std::u16string& typeName, uint32_t id) const;

private:
    bool RvaToOffset(uint32_t rva, uint32_t* offset) const;
    bool Read16(uint32_t offset, uint16_t* value) const;
    bool Read32(uint32_t offset, uint32_t* value) const;
    bool WalkResources(uint32_t base, uint32_t dir, int level, PeResource partial,
                       std::string* error);
    bool ReadImports(uint32_t rva, std::string* error);
    bool ReadTimeFields(uint32_t optional, std::string* error);

    struct Section {
        uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
    };
    std::vector<uint8_t> m_bytes;
    std::vector<Section> m_sections;
    std::vector<PeResource> m_resources;
    std::vector<std::string> m_imports;
    std::vector<PeTimeField> m_times;
    uint32_t m_checkSumOffset = 0;
};

// One node of a version resource: a key, a value (UTF-16 text when `text`,
// else bytes; a fixed-file-info structure at the root) and its children.
//   u16 length of the node, u16 length of the value (in characters when it
//   is text), u16 1 = text / 0 = bytes, the key (UTF-16, zero-ended), the
//   value and then the children, each starting on a 4-byte boundary.
struct VersionNode {
    std::u16string key;
    bool text = false;
    std::vector<uint8_t> value;
    std::vector<VersionNode> children;

    std::u16string Text() const;  // the text value without its final zero
};

// False, with `error` set, when a length points past its parent's end.
bool ParseVersionInfo(const std::vector<uint8_t>& bytes, VersionNode* root, std::string* error);

#endif
