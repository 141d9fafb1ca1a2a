// The overview: the counts of `tarvik stats` as bar charts drawn by the
// server (SVG), each with its table beside it, for the whole base or the
// records a condition keeps.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "query/base_stats.h"
#include "records/date_text.h"
#include "web/html.h"
#include "web/page_frame.h"
#include "web/web_app.h"

namespace {

// The key does three jobs: it picks the counts out of the stats, makes the chart's id and goes
// into data-table.
struct Chart {
  const char* table;  // the key of stats --format json
  const char* title;
};
constexpr Chart kCharts[] = {
    {"levels", "Callers per level"},
    {"accessFlags", "Callers per access flag"},
    {"setupFlags", "Callers per setup flag"},
    {"expiring", "Expiring in the next twelve months"},
    {"birthDecades", "Born, by decade"},
};

// The svg's viewBox is as large as its width and height, so these are pixels at the page's normal
// size.
constexpr int kLabelWidth = 110;
constexpr int kBarWidth = 420;
constexpr int kRowHeight = 18;

// One table of counts as horizontal bars, the longest bar the largest
// count, and the same counts as a table.
std::string ChartHtml(const Chart& chart, const nlohmann::ordered_json& counts) {
  std::int64_t most = 0;
  for (const auto& [key, count] : counts.items()) most = std::max<std::int64_t>(most, count.get<std::int64_t>());
  const std::string id = std::string("chart-") + chart.table;
  // An empty table still gets the height of one row, 18, as an svg of height 0 would have a
  // viewBox with no area.
  const int height = std::max<int>(1, static_cast<int>(counts.size())) * kRowHeight;
  // The 80 beyond the bars is room for the number after the longest one: that text starts at 110 +
  // 420 + 6 = 536 of 610.
  const int width = kLabelWidth + kBarWidth + 80;
  std::string svg = "<svg class=\"bars\" role=\"img\"" + HtmlAttribute("aria-labelledby", id) +
                    HtmlAttribute("data-table", chart.table) + HtmlAttribute("width", std::to_string(width)) +
                    HtmlAttribute("height", std::to_string(height)) +
                    HtmlAttribute("viewBox", "0 0 " + std::to_string(width) + " " + std::to_string(height)) + ">";
  std::string table = "<table class=\"counts\"><caption>" + Html(chart.title) +
                      "</caption><thead><tr><th scope=\"col\"></th><th scope=\"col\">callers</th></tr></thead><tbody>";
  int row = 0;
  for (const auto& [key, value] : counts.items()) {
    const std::int64_t count = value.get<std::int64_t>();
    // Rounded to the nearest unit by adding half the divisor: with most 8, a count of 3 gives
    // (1260 + 4) / 8 = 158 for 157.5. The largest count gives the full 420, and when all counts
    // are 0 the test avoids a division by zero.
    const int bar = most == 0 ? 0 : static_cast<int>((count * kBarWidth + most / 2) / most);
    // Within a row of 18 the bar is 12 high with 3 above and below, and both texts have their
    // baseline at 13: row 2 starts at 36, its bar at 39 and its text at 49.
    const int y = row * kRowHeight;
    svg += "<text x=\"" + std::to_string(kLabelWidth - 6) + "\" y=\"" + std::to_string(y + 13) +
           "\" text-anchor=\"end\">" + Html(key) + "</text>";
    svg += "<rect class=\"bar\" x=\"" + std::to_string(kLabelWidth) + "\" y=\"" + std::to_string(y + 3) +
           "\" width=\"" + std::to_string(bar) + "\" height=\"" + std::to_string(kRowHeight - 6) + "\"" +
           HtmlAttribute("data-key", key) + HtmlAttribute("data-count", std::to_string(count)) + "><title>" + Html(key) +
           ": " + std::to_string(count) + "</title></rect>";
    svg += "<text x=\"" + std::to_string(kLabelWidth + bar + 6) + "\" y=\"" + std::to_string(y + 13) + "\">" +
           std::to_string(count) + "</text>";
    table += "<tr><th scope=\"row\">" + Html(key) + "</th><td class=\"number\">" + std::to_string(count) + "</td></tr>";
    ++row;
  }
  svg += "</svg>";
  table += "</tbody></table>";
  return "<section class=\"chart\"><h2" + HtmlAttribute("id", id) + ">" + Html(chart.title) + "</h2>" + svg + table +
         "</section>\n";
}

}  // namespace

// The page and the API both count through here, so they read the condition alike. False means
// there are no counts to use: with refused set the condition was at fault, otherwise the counting
// itself failed, and the caller picks its status by that.
bool WebApp::CountAsAsked(const Request& request, BaseStats& stats, std::string& why, bool& refused) {
  refused = false;
  RecordCondition condition;
  const std::string where = request.get_param_value("where");
  // Without a condition the default RecordCondition is passed on and the condition maker is not
  // called.
  if (!where.empty() && !settings_.conditions(where, condition, why)) {
    refused = true;
    return false;
  }
  return base_.Count(condition, stats, why);
}

void WebApp::OverviewPage(const Request& request, Response& response) {
  const Caller caller = Who(request);
  const std::string where = request.get_param_value("where");
  PageFrame frame{"Overview", "overview", caller.csrf, EventMark()};
  std::string out = PageStart(frame);
  out += "<form method=\"get\" action=\"/overview\" class=\"query\" role=\"search\"><div class=\"field\">"
         "<label for=\"where\">Condition</label><input type=\"text\" id=\"where\" name=\"where\"" +
         HtmlAttribute("value", where) +
         " placeholder=\"level &gt;= 100\"></div><button type=\"submit\">Count</button></form>\n";
  BaseStats stats(Today());
  std::string why;
  bool refused = false;
  // out already holds the form with the condition as typed, so a refused one can be corrected on
  // the same page.
  if (!CountAsAsked(request, stats, why, refused)) {
    SendHtml(response, refused ? 400 : 503, out + AlertBox("<p>" + Html(why) + "</p>") + PageEnd());
    return;
  }
  // The page takes its numbers from the same StatsJson text that ApiStats sends, so the two cannot
  // differ in how they count. counts is const, so a key looked up below, those of kCharts too,
  // must be in that text: operator[] does not add a missing one.
  const nlohmann::ordered_json counts = nlohmann::ordered_json::parse(StatsJson(stats));
  out += "<p class=\"summary\">" + std::to_string(counts["records"].get<std::int64_t>()) + " records" +
         (where.empty() ? "" : " kept by the condition") + ", " + std::to_string(counts["deleted"].get<std::int64_t>()) +
         " of them flagged deleted; of the others " + std::to_string(counts["expired"].get<std::int64_t>()) +
         " expired. The charts count the records not flagged deleted.</p>\n<div class=\"charts\">";
  for (const Chart& chart : kCharts) out += ChartHtml(chart, counts[chart.table]);
  SendHtml(response, 200, out + "</div>\n" + PageEnd());
}

void WebApp::ApiStats(const Request& request, Response& response) {
  BaseStats stats(Today());
  std::string why;
  bool refused = false;
  if (!CountAsAsked(request, stats, why, refused)) {
    response.status = refused ? 400 : 503;
    response.set_content(nlohmann::json({{"error", why}}).dump() + "\n", "application/json; charset=utf-8");
    return;
  }
  response.set_content(StatsJson(stats), "application/json; charset=utf-8");
}
