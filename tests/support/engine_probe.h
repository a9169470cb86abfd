// The tests' one view of the engine's internals: the state a test sets up
// or checks beyond what the tools see, and the decoder operations a test
// drives directly. CLzhExtractor names its probe a friend.
#ifndef TESTS_SUPPORT_ENGINE_PROBE_H
#define TESTS_SUPPORT_ENGINE_PROBE_H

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

    // Bytes of the current member still to be produced, those waiting in
    // the -lh5- window counted as produced.
    int32_t Remaining() const { return m_e.Remaining(); }

    // The -lh5- window and its match copy.
    uint8_t* Window() { return m_e.m_window; }
    void CopyForward(int32_t destination, int32_t source, int32_t count) {
        m_e.CopyForward(destination, source, count);
    }

private:
    CLzhExtractor& m_e;
};

#endif
