// A program memory pane (16 bytes per row) of 4 KiB, 256 KiB and 512 KiB:
// whole-text operations must stay under 100 ms at 512 KiB, and a typed digit,
// which replaces one row only, must cost the same at any size.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

#include <memory>
#include <random>

#include "hexedit.h"

namespace {

std::unique_ptr<CHexEdit> MakePane(int nSize, int nGroup = 1, int nOrder = 1)
{
    auto pane = std::make_unique<CHexEdit>();
    pane->resize(544, 210);
    pane->SetLayout(16, nGroup);
    pane->InitAddressColumn();
    pane->m_nOrder = static_cast<short>(nOrder);
    pane->SetRange(0x4400, 0x4400 + nSize - 1);
    pane->m_nRowOffset = 0x4400 / 16;
    std::mt19937 random(42);
    for (int i = 0; i < nSize; ++i)
        pane->m_pData[i] = static_cast<unsigned char>(random());
    pane->DisplayData(pane->m_pData);
    pane->show();
    QApplication::processEvents();
    return pane;
}

void BM_DisplayData(benchmark::State& state)
{
    auto pane = MakePane(static_cast<int>(state.range(0)));
    for (auto _ : state)
        pane->DisplayData(pane->m_pData);
}

// The pane filled and painted, as after a read or a file load: the new text
// and the repaint of what is visible of it.
void BM_DisplayAndPaint(benchmark::State& state)
{
    auto pane = MakePane(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        pane->DisplayData(pane->m_pData);
        pane->viewport()->repaint();
    }
}

void BM_SyncFromText(benchmark::State& state)
{
    auto pane = MakePane(static_cast<int>(state.range(0)), 2, 2);
    for (auto _ : state)
    {
        pane->SyncFromText();
        benchmark::DoNotOptimize(pane->m_pData[0]);
    }
}

// The dialog's group change for one pane, alternating between 1 and 2 so
// every iteration really changes the layout.
void BM_GroupChange(benchmark::State& state)
{
    auto pane = MakePane(static_cast<int>(state.range(0)), 1, 2);
    int nGroup = 1;
    for (auto _ : state)
    {
        nGroup = nGroup == 1 ? 2 : 1;
        pane->SyncFromText();
        pane->SetLayout(16, nGroup);
        pane->ReorderData();
        pane->DisplayData(pane->m_pData);
    }
}

void TypeDigits(benchmark::State& state, bool bPaint)
{
    auto pane = MakePane(static_cast<int>(state.range(0)));
    const QTextBlock block = pane->document()->findBlockByNumber(pane->document()->blockCount() / 2);
    int k = 0;
    for (auto _ : state)
    {
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + 3 * (k % 15));
        cursor.setPosition(block.position() + 3 * (k % 15) + 1, QTextCursor::KeepAnchor);
        pane->setTextCursor(cursor);
        const QString text(QChar(u"5a"[k % 2]));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(pane.get(), &press);
        if (bPaint)
            QApplication::processEvents();
        ++k;
    }
}

void BM_TypeDigit(benchmark::State& state)
{
    TypeDigits(state, false);
}

// The same, with the repaint of the pane and its address column included.
void BM_TypeDigitAndPaint(benchmark::State& state)
{
    TypeDigits(state, true);
}

constexpr int k4KiB = 4 * 1024;
constexpr int k256KiB = 256 * 1024;
constexpr int k512KiB = 512 * 1024;

}  // namespace

BENCHMARK(BM_DisplayData)->Arg(k4KiB)->Arg(k256KiB)->Arg(k512KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayAndPaint)->Arg(k4KiB)->Arg(k256KiB)->Arg(k512KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncFromText)->Arg(k4KiB)->Arg(k256KiB)->Arg(k512KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupChange)->Arg(k4KiB)->Arg(k256KiB)->Arg(k512KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeDigit)->Arg(k4KiB)->Arg(k256KiB)->Arg(k512KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeDigitAndPaint)->Arg(k4KiB)->Arg(k256KiB)->Arg(k512KiB)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Offscreen always, so the numbers do not depend on a desktop's painting.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
