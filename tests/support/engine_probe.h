// The tests' one view of the engine's internals: the state a test sets up
// or checks beyond what the tools see, and the member steps and decoder
// operations a test drives directly. CLzhExtractor and CHuffmanTable name
// their probes friends.
#ifndef TESTS_SUPPORT_ENGINE_PROBE_H
#define TESTS_SUPPORT_ENGINE_PROBE_H

#include "engine/huffman_table.h"
#include "engine/lzh_extractor.h"

class CLzhExtractorProbe {
public:
    explicit CLzhExtractorProbe(CLzhExtractor& engine) : m_e(engine) {}

    // Streams and texts of the run.
    CLzhFile& In() { return m_e.m_in; }
    CLzhFile& Out() { return m_e.m_out; }
    bool FilesClosed() const { return !m_e.m_in.IsOpen() && !m_e.m_out.IsOpen(); }
    const char* Folder() const { return m_e.m_folder; }
    const char* OutPath() const { return m_e.m_outPath; }
    const char* TempPath() const { return m_e.m_tempPath; }
    int32_t HeaderPos() const { return m_e.m_headerPos; }

    // The CRC as the member steps fold it.
    uint16_t& Crc() { return m_e.m_crc; }
    void UpdateCrc(const uint8_t* bytes, int32_t count) { m_e.UpdateCrc(bytes, count); }
    const uint16_t* CrcTable() const { return m_e.m_crcTable; }

    // Bytes of the current member still to be produced, those waiting in
    // the -lh5- window counted as produced.
    int32_t Remaining() const { return m_e.Remaining(); }

    // The -lh5- decoder on the archive stream, driven step by step.
    uint8_t* Window() { return m_e.m_window; }
    int32_t& WindowPos() { return m_e.m_windowPos; }
    int32_t& RemainingBeyondWindow() { return m_e.m_remaining; }
    void StartLh5() { m_e.StartLh5(m_e.m_in); }
    bool StepLh5(bool* done) { return m_e.StepLh5(m_e.m_in, m_e.m_out, done, 1); }
    void CopyForward(int32_t destination, int32_t source, int32_t count) {
        m_e.CopyForward(destination, source, count);
    }

private:
    CLzhExtractor& m_e;
};

// The arrays of a Huffman table, for tests of how codes are placed.
class CHuffmanTableProbe {
public:
    explicit CHuffmanTableProbe(CHuffmanTable& table) : m_t(table) {}
    int32_t* Table() { return m_t.m_table; }
    int32_t* Lengths() { return m_t.m_lengths; }
    int32_t (*Tree())[2] { return m_t.m_tree; }
    int32_t CountCapacity() const { return m_t.m_countCapacity; }
    int32_t BitsCapacity() const { return m_t.m_bitsCapacity; }

private:
    CHuffmanTable& m_t;
};

#endif
