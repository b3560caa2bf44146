#include "Models/DataDetectorGrammar.h"

#include <algorithm>

namespace mirvane::datadetector::grammar {

QList<Match> findAll(const QString &text, const QList<Form> &forms)
{
    QList<Match> candidates;
    for (const Form &form : forms) {
        // Try every start, not only the end of the previous hit, so that a
        // rejected or shorter match does not hide a longer one that overlaps it.
        qsizetype from = 0;
        while (from < text.size()) {
            const QRegularExpressionMatch m = form.pattern.match(text, from);
            if (!m.hasMatch())
                break;
            if (m.capturedLength() > 0 && (!form.accept || form.accept(m)))
                candidates.append(Match{m.capturedStart(), m.capturedLength(), {}});
            from = m.capturedStart() + (text.at(m.capturedStart()).isHighSurrogate() ? 2 : 1);
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Match &a, const Match &b) {
        return a.start != b.start ? a.start < b.start : a.length > b.length;
    });
    QList<Match> out;
    qsizetype end = 0;
    for (const Match &m : candidates) {
        if (m.start < end)
            continue;
        out.append(m);
        end = m.start + m.length;
    }
    return out;
}

} // namespace mirvane::datadetector::grammar
