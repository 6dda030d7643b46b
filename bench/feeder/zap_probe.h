// Where a zap's time goes, seen from the host's side: the driver's imports are
// patched to note when the channel's pipe is made, when a writer connects to it,
// and when the driver's first read of it completes.
#pragma once
#include <windows.h>

#include <memory>

#include "iat_patch.h"

struct ZapMarks {
    double pipeMade = -1.0;     // SecondsNow() of each; < 0 when not seen
    double connected = -1.0;    // or when the driver first saw the writer, if it came first
    double firstRead = -1.0;    // or when that read started, if the bytes were there already
    bool   writerFirst = false; // the writer connected before the driver first looked for one
};

// One at a time: the patched calls note into module-wide marks.
class ZapProbe {
public:
    explicit ZapProbe(HMODULE driver);
    ~ZapProbe();
    ZapProbe(const ZapProbe&) = delete;
    ZapProbe& operator=(const ZapProbe&) = delete;

    bool Applied() const;
    // Before a select: the last zap's marks are forgotten.
    void Arm();
    ZapMarks Taken() const;

private:
    std::unique_ptr<IatPatch> m_create;
    std::unique_ptr<IatPatch> m_connect;
    std::unique_ptr<IatPatch> m_read;
};
