#pragma once

#include "desk/core/platform/platform.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <optional>

class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace velmora {

// Printing through Qt Print Support, the same code on every platform: the installed
// printers come from QPrinterInfo, and a document reaches a printer as the same
// painting that made its PDF, done again on the printer at its resolution.

// The installed printers: system identifier and display name.
QList<desk::PrinterInfo> installedPrinters();

// The printer chooser, drawn as the program's own dialogs: the printers in a list, the
// `preferred` one selected; Enter or a double click chooses, Esc cancels. Without
// printers it says that none is installed.
class PrinterChooser : public QDialog
{
    Q_OBJECT
public:
    PrinterChooser(QWidget* parent, const QList<desk::PrinterInfo>& printers, const QString& preferred);
    // The printer chosen; none until one is.
    const std::optional<desk::PrinterInfo>& chosen() const { return m_chosen; }

private:
    void take();

    QList<desk::PrinterInfo> m_printers;
    class PrinterList* m_list = nullptr;
    std::optional<desk::PrinterInfo> m_chosen;
};

// Opens the chooser modally: the platform's chooser answers at once. None when cancelled
// or when no printer is installed.
std::optional<desk::PrinterInfo> choosePrinter(QWidget* parent, const QList<desk::PrinterInfo>& printers,
                                               const QString& preferred);

// A job for the installed printer `printerName`: false when the system does not list
// it, reports it out of order, or the job could not be painted.
bool printToPrinter(const desk::PrintJob& job, const QString& printerName);

// The system print dialog for the job; true when printed.
bool printWithDialog(QWidget* parent, const desk::PrintJob& job);

// Prints the job on a configured printer: a PDF-file printer ("print to file") gets the
// job's PDF as it is, text included; any other gets the page painted, on a page of the
// job's size, or, with `keepPaper` (a paper chosen in the print dialog), on the
// printer's paper.
bool printOn(const desk::PrintJob& job, QPrinter& printer, bool keepPaper = false);

// Paints the job's page onto the device at the device's resolution: on a page of the
// job's size, or, with `keepPaper`, on the device's own paper at the top, centred, at
// its own size or smaller when the paper is smaller.
bool paintJob(const desk::PrintJob& job, QPagedPaintDevice& device, bool keepPaper = false);

} // namespace velmora
