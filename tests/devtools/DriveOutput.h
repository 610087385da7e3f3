/*
 * Points Drive's output at an unnamed temporary file and reads that file back as text, so that
 * tests can compare the printed lines.
 */
#pragma once

#include "ui/devtools/Drive.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace corvint::test {

// Collects what the driver prints while it lives.
class Output {
public:
    Output() : m_file(std::tmpfile()) { Drive::setOutput(m_file); }
    ~Output()
    {
        // Detached before closing, or Drive would go on holding a closed stream.
        Drive::setOutput(nullptr);
        std::fclose(m_file);
    }
    QString text() const
    {
        std::fflush(m_file);
        std::rewind(m_file);
        QFile file;
        QString result;
        if (file.open(m_file, QIODevice::ReadOnly))
            result = QString::fromUtf8(file.readAll());
        // Back to the end, so that later prints append.
        std::fseek(m_file, 0, SEEK_END);
        return result;
    }

private:
    std::FILE *m_file;
};

} // namespace corvint::test
