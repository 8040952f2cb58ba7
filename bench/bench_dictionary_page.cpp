// The dictionary page of the main window with a long word list: the time from choosing the page in
// the sidebar until it is on screen, and the time of each frame while the list is scrolled through
// as a mouse wheel scrolls it (three rows a notch). Thread CPU time is printed beside the wall time,
// so a busy machine shows as the difference. Runs inside the desktop session (bench/run does that).
// Arguments: how many words (10000), how many openings (15).
#include "DashboardFixture.h"
#include "ProcessMeasures.h"
#include "dashboard/DashboardState.h"
#include "dashboard/MainView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>

namespace {

struct Stats {
    double median = 0, p90 = 0, max = 0;
};

Stats stats(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[size_t(q * double(v.size() - 1) + 0.5)]; };
    return {at(0.5), at(0.9), v.back()};
}

// Wall and CPU time of one piece of work, in milliseconds.
template <typename Work> std::pair<double, double> timed(Work work)
{
    QElapsedTimer wall;
    const double cpu = ProcessMeasures::threadCpuMs();
    wall.start();
    work();
    return {double(wall.nsecsElapsed()) / 1e6, ProcessMeasures::threadCpuMs() - cpu};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int words = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int openings = argc > 2 ? std::max(1, atoi(argv[2])) : 15;

    DashboardFixture f;
    QStringList list;
    list.reserve(words);
    for (int i = 0; i < words; ++i)
        list << QStringLiteral("Word number %1 of the list").arg(i);
    // The two a user may really have: a very long entry and a right-to-left one.
    list[words / 2] = QString(100 * 1024, QLatin1Char('x'));
    if (words > 1)
        list[1] = QStringLiteral("שלום עולם");
    f.settings.setCustomDictionary(list);
    DashboardFixture::flush();

    MainView view(f.context());
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        fprintf(stderr, "bench_dictionary_page: the window did not show\n");
        return 1;
    }
    auto* scroll = view.findChild<QScrollArea*>(QStringLiteral("pageContainer"));
    if (!scroll) {
        fprintf(stderr, "bench_dictionary_page: no page container\n");
        return 1;
    }

    // Opening: from the sidebar's choice until the page is painted.
    std::vector<double> openWall, openCpu;
    for (int i = 0; i < openings; ++i) {
        view.selectPage(DashboardPage::home);
        QCoreApplication::processEvents();
        view.repaint();
        const auto [wall, cpu] = timed([&] {
            view.selectPage(DashboardPage::dictionary);
            QCoreApplication::processEvents();
            view.repaint();
        });
        openWall.push_back(wall);
        openCpu.push_back(cpu);
        QTest::qWait(50);
    }
    finishAnimations(&view);
    const int pageWidth = scroll->widget()->width();
    const int viewportWidth = scroll->viewport()->width();

    // Scrolling: one wheel notch (three rows of about 42 px) a frame, from the top to the bottom,
    // each frame painted at once.
    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    std::vector<double> frameWall, frameCpu;
    const int step = 3 * 42;
    for (int at = 0; at <= bar->maximum(); at += step) {
        const auto [wall, cpu] = timed([&] {
            bar->setValue(at);
            scroll->viewport()->repaint();
        });
        frameWall.push_back(wall);
        frameCpu.push_back(cpu);
        if (frameWall.size() % 50 == 0)
            QCoreApplication::processEvents();
    }

    const Stats ow = stats(openWall), oc = stats(openCpu), fw = stats(frameWall), fc = stats(frameCpu);
    printf("bench_dictionary_page: %d words (one of 100 KiB, one right-to-left), %d openings, %zu frames\n",
           words, openings, frameWall.size());
    printf("  open the page        median %.1f ms, p90 %.1f ms, max %.1f ms (thread CPU median %.1f ms)\n",
           ow.median, ow.p90, ow.max, oc.median);
    printf("  scroll, one frame    median %.2f ms, p90 %.2f ms, max %.2f ms (thread CPU median %.2f ms)\n",
           fw.median, fw.p90, fw.max, fc.median);
    printf("  page width           %d px in a %d px container\n", pageWidth, viewportWidth);
    printf("RESULT\tdictionary page with %d words: open\tmedian %.1f ms, p90 %.1f ms, N=%d\t<= 200 ms\t-\n",
           words, ow.median, ow.p90, openings);
    printf("RESULT\tdictionary page with %d words: scroll frame\tmedian %.2f ms, p90 %.2f ms, N=%zu\t<= 16 "
           "ms\t-\n",
           words, fw.median, fw.p90, frameWall.size());
    fflush(stdout);
    return 0;
}
