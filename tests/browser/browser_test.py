#!/usr/bin/env python3
"""The pages of `tarvik serve` in a real browser: headless Chromium through
Selenium, on a user base of its own. Each case says what it checks; a case
that fails is named on stderr and the run exits 1. A screenshot of each
page (1280x800) goes to the screenshots directory, for a person to look at.

  browser_test.py --tarvik BUILD/tarvik --make-base BUILD/tarvik_make_base --screenshots DIR

Chromium and its driver are found on PATH (chromium, chromedriver) or
through TARVIK_CHROMIUM and TARVIK_CHROMEDRIVER."""

import argparse
import datetime
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, NoSuchElementException, StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

WAIT = 15  # seconds any expected change may take to show, far past what it needs
TIMEZONE = "Asia/Kolkata"  # UTC+05:30 all year: local times differ from UTC by a half hour
TIMEZONE_OFFSET = datetime.timedelta(hours=5, minutes=30)


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


class Run:
    def __init__(self, options, work):
        self.tarvik = options.tarvik
        self.shots = options.screenshots
        self.work = work
        self.users = os.path.join(work, "users.bin")
        subprocess.run([options.make_base, self.users, "120"], check=True)
        self.command("set", "7", "name=<img src=x onerror=alert(1)>")
        self.command("set", "8", "alias=\u2190[31mred\u2190[0m", "city=\u2190]0;title\u2022")
        self.serve = subprocess.Popen(
            [self.tarvik, "serve", "--users", self.users, "--listen", "127.0.0.1:0"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.serve.stdout.readline()
        found = re.fullmatch(r"Log in at (http://127\.0\.0\.1:(\d+))/login\?token=([0-9a-f]{32})\n", line)
        check(found, "tarvik serve printed %r, stderr %r" % (line, self.serve.stderr.read() if not line else ""))
        self.origin, self.port, self.token = found.group(1), int(found.group(2)), found.group(3)
        self.driver = self.start_browser()

    def start_browser(self):
        chromium = os.environ.get("TARVIK_CHROMIUM") or shutil.which("chromium")
        chromedriver = os.environ.get("TARVIK_CHROMEDRIVER") or shutil.which("chromedriver")
        check(chromium and chromedriver, "chromium and chromedriver are needed (apt-get install chromium chromium-driver)")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + os.path.join(self.work, "profile"), "--window-size=1280,800",
                     "--host-resolver-rules=MAP rebind.test 127.0.0.1"]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox does not run as root
        environment = dict(os.environ, TZ=TIMEZONE)
        service = Service(executable_path=chromedriver, env=environment,
                          log_path=os.path.join(self.work, "chromedriver.log"))
        driver = webdriver.Chrome(service=service, options=options)
        # The page itself 1280x800, whatever the window around it takes.
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
        return driver

    def close(self):
        try:
            self.driver.quit()
        finally:
            self.serve.terminate()
            self.serve.wait(timeout=30)

    def command(self, *args):
        done = subprocess.run([self.tarvik, args[0], *args[1:], "--users", self.users],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        return done

    def show(self, number):
        return json.loads(self.command("show", str(number), "--format", "json").stdout)

    def get(self, path):
        self.driver.get(self.origin + path)

    def wait(self, condition, what):
        # A page that takes a change in swaps its table or form for a fresh
        # one: an element looked at while it was swapped is looked for again.
        try:
            return WebDriverWait(self.driver, WAIT, poll_frequency=0.02,
                                 ignored_exceptions=(NoSuchElementException, StaleElementReferenceException)).until(
                lambda driver: condition())
        except Exception:
            raise Failed("never came: " + what)

    def shot(self, name):
        os.makedirs(self.shots, exist_ok=True)
        self.driver.save_screenshot(os.path.join(self.shots, name + ".png"))

    def type(self, selector, text):
        """Puts text in the input in place of what it holds, as a person types it."""
        box = self.css(selector)
        box.clear()
        box.send_keys(text)

    def css(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def all(self, selector):
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def rows(self):
        return [row[0] for row in self.table()]

    def table(self):
        """The list's rows: the record number, then each cell's text."""
        return self.driver.execute_script(
            "return [...document.querySelectorAll('tr[data-record]')]"
            ".map(row => [row.dataset.record, ...[...row.cells].map(cell => cell.textContent)])")

    def message(self):
        return " ".join(box.text for box in self.all("[role=status], [role=alert]"))

    def no_dialog(self, where):
        try:
            self.driver.switch_to.alert
        except NoAlertPresentException:
            return
        raise Failed("a dialog opened on " + where)

    def listed(self, *args):
        """The records `tarvik list` gives, as JSON objects."""
        return [json.loads(line) for line in self.command("list", "--format", "json", *args).stdout.splitlines()]


def login_without_the_token(run):
    run.get("/users")
    check(run.driver.current_url == run.origin + "/login", "a page without a session went to " + run.driver.current_url)
    run.css("#token").send_keys("0" * 32)
    run.css("form.login button").click()
    run.wait(lambda: "That is not this server's token." in run.message(), "the wrong token's refusal")
    run.shot("login")


def login_with_the_token(run):
    run.get("/login?token=" + run.token)
    check(run.driver.current_url == run.origin + "/users", "the login went to " + run.driver.current_url)
    cookies = run.driver.get_cookies()
    check(len(cookies) == 1 and cookies[0]["httpOnly"] and cookies[0]["sameSite"] == "Strict",
          "the session cookie is %r" % cookies)


def list_sort_find_page(run):
    run.get("/users")
    check(run.rows() == [str(n) for n in range(1, 51)], "the first page shows %r" % run.rows())
    run.shot("users")
    run.driver.find_element(By.LINK_TEXT, "Name").click()
    run.wait(lambda: "sort=name" in run.driver.current_url, "the name order")
    names = [row[2].lower() for row in run.table()]
    check(names == sorted(names), "names out of order: %r" % names[:5])
    run.driver.find_element(By.LINK_TEXT, "Last").click()
    run.wait(lambda: "page=3" in run.driver.current_url, "the last page")
    check(len(run.rows()) == 20, "the last page shows %d rows" % len(run.rows()))
    check("sort=name" in run.driver.current_url, "the order was lost going to the last page")
    run.driver.find_element(By.LINK_TEXT, "Previous").click()
    run.wait(lambda: "page=2" in run.driver.current_url, "the page before")
    find = run.css("#find")
    find.clear()
    find.send_keys("tampere")
    run.css("form.query button").click()
    run.wait(lambda: "find=tampere" in run.driver.current_url, "the find")
    found = run.rows()
    expected = run.listed("--find", "tampere")
    by_name = [str(record["record"]) for record in sorted(expected, key=lambda r: (r["name"].lower(), r["record"]))]
    check(found == by_name[:50], "the find shows %r, list --find %r" % (found, by_name))
    # The address holds the state: opened again, it shows the same.
    address = run.driver.current_url
    run.get("/users")
    run.driver.get(address)
    check(run.rows() == found, "the bookmarked find shows %r" % run.rows())


def the_condition_box(run):
    run.get("/users")
    condition = "level >= 100 and not deleted"
    run.type("#where", condition)
    run.css("form.query button").click()
    run.wait(lambda: "where=" in run.driver.current_url, "the condition's page")
    expected = [str(record["record"]) for record in run.listed("--where", condition)][:50]
    check(expected and run.rows() == expected, "the condition shows %r, list --where %r" % (run.rows(), expected))
    run.type("#where", "level >= and")
    run.css("form.query button").click()
    run.wait(lambda: run.all("[role=alert]"), "the bad condition's refusal")
    said = run.command("list", "--where", "level >= and").stderr
    check(said == "tarvik: --where: column 10: a value after '>='\n", said)
    check(run.css("[role=alert]").text == "condition: column 10: a value after '>='", run.css("[role=alert]").text)


def the_overview_bars_are_the_stats(run):
    run.get("/overview")
    stats = json.loads(run.command("stats", "--format", "json").stdout)
    charts = run.driver.execute_script(
        "return [...document.querySelectorAll('svg.bars')].map(svg => [svg.dataset.table,"
        " [...svg.querySelectorAll('rect.bar')].map(bar => [bar.dataset.key, Number(bar.dataset.count),"
        " bar.width.baseVal.value])])")
    check([table for table, bars in charts] == ["levels", "accessFlags", "setupFlags", "expiring", "birthDecades"],
          "the charts are %r" % [table for table, bars in charts])
    for table, bars in charts:
        check([[key, count] for key, count, width in bars] == [[key, count] for key, count in stats[table].items()],
              "the bars of %s are not the stats: %r" % (table, bars))
        most = max(count for key, count, width in bars)
        for key, count, width in bars:
            check(width == (round(count * 420 / most) if most else 0), "%s %s: a bar %s wide for %d of %d"
                  % (table, key, width, count, most))
    check(len(run.all("table.counts")) == 5, "a table beside each chart")
    run.shot("overview")


def hostile_texts_are_text(run):
    run.get("/users")
    run.no_dialog("the users page")
    check(not run.all("main img"), "an image element came from a record")
    cells = {row[0]: row[1:] for row in run.table()}
    check(cells["7"][1] == "<img src=x onerror=alert(1)>", "record 7's name shows as %r" % cells["7"][1])
    check(cells["8"][2] == "\u2190[31mred\u2190[0m", "record 8's alias shows as %r" % cells["8"][2])
    check(cells["8"][3] == "\u2190]0;title\u2022", "record 8's city shows as %r" % cells["8"][3])
    run.get("/users/7")
    run.no_dialog("the record page")
    check(run.css("#field-name").get_attribute("value") == "<img src=x onerror=alert(1)>", "the name's input")
    check(run.css("h1").text == "Record 7: <img src=x onerror=alert(1)>", "the title is %r" % run.css("h1").text)
    run.get("/users/8/history")
    run.no_dialog("the history page")


def save_and_refuse(run):
    run.get("/users/4")
    run.type("#field-city", "Gnesta")
    run.css("button[name=save]").click()
    run.wait(lambda: "Saved, as journal entry" in run.message(), "the saved message")
    check(run.css("#field-city").get_attribute("value") == "Gnesta", "the page after the save")
    check(run.show(4)["city"] == "Gnesta", "the base holds %r" % run.show(4)["city"])
    run.shot("record")
    run.type("#field-level", "70000")
    run.css("button[name=save]").click()
    run.wait(lambda: run.all("[role=alert]"), "the refusal")
    imported = subprocess.run([run.tarvik, "import", "--users", run.users, "--dry-run", "--format", "csv"],
                              input="record,level\n4,70000\n", capture_output=True, text=True).stderr
    why = re.search(r"field level: (.*)\n", imported).group(1)
    check(run.css("[role=alert] li").text == "level: " + why, "the refusal says %r" % run.css("[role=alert] li").text)
    check(run.css("#field-level").get_attribute("value") == "70000", "the refused value is not kept")
    check(run.show(4)["level"] != 70000 and run.show(4)["city"] == "Gnesta", "the refused save changed the base")


def conflict_with_a_set_meanwhile(run):
    run.get("/users/5")
    run.type("#field-city", "Mine")
    check(run.command("set", "5", "city=Theirs").returncode == 0, "tarvik set failed")
    run.wait(lambda: "changed elsewhere" in run.message(), "the page's word that the record changed elsewhere")
    check(run.css("#field-city").get_attribute("value") == "Mine", "what was typed is gone")
    run.css("button[name=save]").click()
    run.wait(lambda: run.all("[role=alert]"), "the conflict")
    alert = run.css("[role=alert]").text
    check(alert == "Not saved: another program changed city since this page was loaded, and this form changes it "
          "too.\nWhat you typed is kept below, and each field changed elsewhere says what it holds now. Save again "
          "to store your values over them.", alert)
    check(run.css("#field-city").get_attribute("value") == "Mine", "the conflict lost what was typed")
    check(run.css("#elsewhere-city").text == "changed elsewhere to \u201cTheirs\u201d", run.css("#elsewhere-city").text)
    check(run.show(5)["city"] == "Theirs", "the conflict wrote over the other change")
    run.shot("record-conflict")


def merge_with_a_set_meanwhile(run):
    run.get("/users/6")
    run.type("#field-city", "Merged")
    check(run.command("set", "6", "level=321").returncode == 0, "tarvik set failed")
    run.css("button[name=save]").click()
    run.wait(lambda: "Saved, as journal entry" in run.message(), "the merged save")
    record = run.show(6)
    check(record["city"] == "Merged" and record["level"] == 321, "the base holds %r" % record)
    check(run.css("#field-level").get_attribute("value") == "321", "the page does not show the record as stored")


def history_and_undo(run):
    run.get("/users/4/history")
    times = run.all("time[datetime]")
    check(times, "no entries")
    for time in times:
        utc = datetime.datetime.strptime(time.get_attribute("datetime"), "%Y-%m-%dT%H:%M:%SZ")
        local = (utc + TIMEZONE_OFFSET).strftime("%Y-%m-%d %H:%M:%S")
        check(time.text == local, "time %s shows as %r, not %r" % (time.get_attribute("datetime"), time.text, local))
    check(run.css("tr[data-entry] td:nth-child(3)").text == "web", "the save's source")
    run.shot("history")
    newest = run.css("tr[data-entry]").get_attribute("data-entry")
    run.css("tr[data-entry] a.button").click()
    run.wait(lambda: "Undo this change?" in run.driver.page_source, "the confirmation")
    check(run.show(4)["city"] == "Gnesta", "the confirmation changed something")
    run.shot("undo")
    run.css("button[name=confirm]").click()
    run.wait(lambda: "undone: entry " + newest in run.message(), "the undo's result")
    check(run.show(4)["city"] != "Gnesta", "the undo left the city")
    run.get("/history")
    check(len(run.all("tr[data-entry]")) >= 4, "the base's history")
    run.shot("history-base")


def a_form_from_another_origin_is_refused(run):
    target = run.origin + "/users/1"
    page = ('<!DOCTYPE html><html><body><form id="f" method="post" action="%s">'
            '<input name="csrf" value="%s"><input name="city" value="Hacked"></form>'
            '<script>document.getElementById("f").submit()</script></body></html>' % (target, "0" * 32))

    class Attacker(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = page.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    attacker = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Attacker)
    threading.Thread(target=attacker.serve_forever, kwargs={"poll_interval": 0.02}, daemon=True).start()
    try:
        before = run.show(1)["city"]
        run.driver.get("http://127.0.0.1:%d/" % attacker.server_address[1])
        run.wait(lambda: run.driver.current_url == target and "Refused" in run.driver.title, "the refusal")
        check("This form was not sent from a page of this server." in run.message(), run.message())
        check(run.show(1)["city"] == before, "the form from another origin changed the base")
    finally:
        attacker.shutdown()


def a_wrong_host_is_refused(run):
    run.driver.get("http://rebind.test:%d/users" % run.port)
    check("Wrong address" in run.driver.title, "the page of a wrong host is %r" % run.driver.title)
    check(not run.all("tr[data-record]"), "a wrong host was shown the list")


def a_change_elsewhere_shows_on_an_open_page(run):
    run.get("/users")
    check(run.command("set", "2", "name=Live Caller").returncode == 0, "tarvik set failed")
    run.wait(lambda: run.css('tr[data-record="2"] td:nth-child(2)').text == "Live Caller", "the change on the list")
    check(run.show(2)["name"] == "Live Caller", "the base does not hold the change")
    # A record page not being edited takes the change in.
    run.get("/users/3")
    check(run.command("set", "3", "comment=Changed live").returncode == 0, "tarvik set failed")
    run.wait(lambda: run.css("#field-comment").get_attribute("value") == "Changed live", "the change on the record")


CASES = [
    login_without_the_token,
    login_with_the_token,
    list_sort_find_page,
    the_condition_box,
    the_overview_bars_are_the_stats,
    hostile_texts_are_text,
    save_and_refuse,
    conflict_with_a_set_meanwhile,
    merge_with_a_set_meanwhile,
    history_and_undo,
    a_form_from_another_origin_is_refused,
    a_wrong_host_is_refused,
    a_change_elsewhere_shows_on_an_open_page,
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarvik", required=True)
    parser.add_argument("--make-base", required=True)
    parser.add_argument("--screenshots", required=True)
    options = parser.parse_args()
    failed = []
    with tempfile.TemporaryDirectory(prefix="tarvik-browser-") as work:
        os.chmod(work, 0o700)
        started = time.monotonic()
        run = Run(options, work)
        print("     the server and the browser started (%.2f s)" % (time.monotonic() - started))
        try:
            for case in CASES:
                try:
                    started = time.monotonic()
                    case(run)
                    print("ok   %s (%.2f s)" % (case.__name__, time.monotonic() - started))
                except Exception as failure:
                    failed.append(case.__name__)
                    print("FAIL " + case.__name__ + ": " + str(failure), file=sys.stderr)
                    if not isinstance(failure, Failed):
                        traceback.print_exc()
                    run.shot("failed-" + case.__name__)
        finally:
            run.close()
    if failed:
        print("failed: " + ", ".join(failed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
