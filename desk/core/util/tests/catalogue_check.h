#pragma once
// Whether a module's catalogue of texts (.ts) holds every counted text of its code, as
// Qt's lupdate reads the code: for the tests of each module that has one.

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace desk::testing {

// Each message of a .ts: its source and comment -> its forms, none when unfinished.
inline QMap<QString, QStringList> catalogueMessages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QStringList> out;
    QXmlStreamReader xml(&file);
    QString source, comment;
    QStringList forms;
    bool unfinished = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("message")) {
                source.clear();
                comment.clear();
                forms.clear();
                unfinished = false;
            } else if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("comment")) {
                comment = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            } else if (xml.name() == QLatin1String("numerusform")) {
                forms << xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            out.insert(comment.isEmpty() ? source : source + QStringLiteral(" (") + comment + QLatin1Char(')'),
                       unfinished ? QStringList {} : forms);
        }
    }
    return out;
}

// What is wrong with `catalogue` against the code under `sources`, one sentence each; none
// when it holds every counted text of the code, each with its six Arabic forms, and nothing
// else. lupdate reads the code into a copy of the catalogue: a text of the code without
// forms comes in unfinished, a text no longer in the code goes.
inline QStringList catalogueProblems(const QString& lupdate, const QString& catalogue, const QStringList& sources)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("check.ts"));
    if (!dir.isValid() || !QFile::copy(catalogue, copy))
        return { QStringLiteral("cannot copy ") + catalogue };
    QProcess run;
    run.start(lupdate, QStringList { QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                                     QStringLiteral("-no-obsolete") }
                           + sources + QStringList { QStringLiteral("-ts"), copy });
    // lupdate 6.4 loops for ever on "::" among translate's arguments (a count written
    // Pharmacy::kLimit): the code passes counts by plain names.
    if (!run.waitForFinished(20000)) {
        run.kill();
        run.waitForFinished();
        return { QStringLiteral("lupdate did not finish: is there a \"::\" among translate's arguments?") };
    }
    if (run.exitCode() != 0)
        return { QStringLiteral("lupdate failed: ") + QString::fromLocal8Bit(run.readAllStandardError()) };

    QStringList problems;
    const QMap<QString, QStringList> ours = catalogueMessages(catalogue);
    const QMap<QString, QStringList> found = catalogueMessages(copy);
    if (ours.isEmpty())
        problems << QStringLiteral("no message in ") + catalogue;
    for (auto it = found.begin(); it != found.end(); ++it) {
        if (!ours.contains(it.key()))
            problems << QStringLiteral("not in the catalogue: ") + it.key();
    }
    for (auto it = ours.begin(); it != ours.end(); ++it) {
        if (!found.contains(it.key()))
            problems << QStringLiteral("no longer in the code: ") + it.key();
        if (it.value().size() != 6 || it.value().contains(QString()))
            problems << QStringLiteral("not six forms: ") + it.key();
    }
    return problems;
}

} // namespace desk::testing
