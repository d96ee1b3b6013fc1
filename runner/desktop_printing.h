#pragma once

#include "desk/core/platform/platform.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>
#include <optional>

class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace velmora {

// Printing through Qt Print Support, the same code on every platform: the installed
// printers come from QPrinterInfo, and a PDF built by the program reaches a printer
// as its pages drawn by Qt's PDF module at the printer's resolution.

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
// it, reports it out of order, or the job could not be drawn.
bool printToPrinter(const QByteArray& pdf, const QString& printerName, const QString& jobName);

// The system print dialog for the PDF; true when printed.
bool printWithDialog(QWidget* parent, const QByteArray& pdf, const QString& jobName);

// Prints the PDF on a configured printer: a PDF-file printer ("print to file") gets the
// document as it is, text included; any other gets its pages drawn, on pages of the
// document's size, or, with `keepPaper` (a paper chosen in the print dialog), on the
// printer's paper.
bool printOn(const QByteArray& pdf, QPrinter& printer, bool keepPaper = false);

// Draws each page of the PDF onto the device at `dpi`, in bands so that a large sheet at a
// high resolution needs little memory. Each page takes the size of the PDF's page, or,
// with `keepPaper`, goes on the device's own paper at the top, centred, at its own size
// or smaller when the paper is smaller.
bool paintPdf(const QByteArray& pdf, QPagedPaintDevice& device, int dpi, bool keepPaper = false);

} // namespace velmora
