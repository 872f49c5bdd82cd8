#!/usr/bin/env python3
"""The dashboard page in headless Chromium (Debian's chromium and
chromedriver through python3-selenium), against a running serve-ui and its
agents. Prints one line per check and 'N passed, N failed'; the exit status
is 1 when a check failed.

  dashboard_page.py --url URL --manager ZQM_MANAGER --agent NAME=PORT...
                    [--dead NAME] [--screenshot FILE]

The first agent is driven from outside (zqm-manager start and stop), the
second from the page (Start and Stop with the confirmation), the first
also gets a console command (a game server must serve zq_game's channel).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

SERVICE = "zq_game"
results = []


def check(name, ok, detail=""):
    results.append(ok)
    print(("PASS " if ok else "FAIL ") + name + ("" if ok or not detail else ": " + detail))
    sys.stdout.flush()


def wait_for(condition, seconds=15.0):
    """condition's value once it is true, or None after the time-out."""
    end = time.monotonic() + seconds
    while True:
        try:
            value = condition()
        except WebDriverException:
            value = None
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(0.02)


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile, "--window-size=1280,860"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses its sandbox as root
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def state_of(driver, agent):
    cells = driver.find_elements(
        By.CSS_SELECTOR, 'section[data-agent="%s"] tr[data-service="%s"] td.state' % (agent, SERVICE))
    return cells[0].text if cells else None


def button(driver, agent, verb):
    return driver.find_element(
        By.CSS_SELECTOR, 'section[data-agent="%s"] tr[data-service="%s"] button.%s' % (agent, SERVICE, verb))


def manager(args, port, *command):
    return subprocess.run([args.manager, "--port", str(port), "--timeout", "10"] + list(command),
                          capture_output=True, text=True, timeout=60)


def answer_alert(driver, accept):
    alert = wait_for(lambda: driver.switch_to.alert, 5)
    if not alert:
        return None
    text = alert.text
    if accept:
        alert.accept()
    else:
        alert.dismiss()
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--manager", required=True)
    parser.add_argument("--agent", action="append", required=True)
    parser.add_argument("--dead")
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    agents = [tuple(a.split("=", 1)) for a in args.agent]
    (outside, outside_port), (inside, inside_port) = agents[0], agents[1]

    profile = tempfile.mkdtemp(prefix="zqm-dashboard-chromium-")
    driver = None
    try:
        driver = browser(profile)
        driver.get(args.url)
        for name, _ in agents:
            state = wait_for(lambda: state_of(driver, name))
            check("the state of %s on %s appears" % (SERVICE, name), state == "stopped", str(state))
        if args.dead:
            shown = wait_for(lambda: driver.find_element(
                By.CSS_SELECTOR, 'section[data-agent="%s"] .reachability' % args.dead).text)
            check("the dead agent is shown unreachable", shown == "unreachable", str(shown))
        colour = driver.find_element(
            By.CSS_SELECTOR, 'section[data-agent="%s"] td.state' % outside).value_of_css_property("color")
        check("a stopped state is coloured", colour.startswith("rgba(179, 38, 30"), colour)

        # Started and stopped outside the page: the page follows.
        done = manager(args, outside_port, "start", SERVICE)
        reported = time.monotonic()
        check("zqm-manager starts the service outside the page", done.returncode == 0, done.stderr)
        shown = wait_for(lambda: state_of(driver, outside) == "running", 10)
        print("report to page: %.0f ms" % ((time.monotonic() - reported) * 1000))
        check("a start outside the page shows running", bool(shown), str(state_of(driver, outside)))
        done = manager(args, outside_port, "stop", SERVICE)
        shown = wait_for(lambda: state_of(driver, outside) in ("stopped", "stopping"), 10)
        check("a stop outside the page shows on it", bool(shown) and done.returncode == 0,
              str(state_of(driver, outside)))

        # Start on the page, the confirmation dismissed: nothing happens.
        button(driver, inside, "start").click()
        text = answer_alert(driver, accept=False)
        check("Start asks for a confirmation", text == "Start %s on %s?" % (SERVICE, inside), str(text))
        time.sleep(0.5)
        status = manager(args, inside_port, "status")
        check("a dismissed Start starts nothing", "zq_game  stopped" in status.stdout, status.stdout)

        # Start and Stop on the page, confirmed: the agent's service follows.
        button(driver, inside, "start").click()
        answer_alert(driver, accept=True)
        shown = wait_for(lambda: state_of(driver, inside) == "running", 20)
        status = manager(args, inside_port, "status")
        check("Start on the page starts the service", bool(shown) and "zq_game  running" in status.stdout,
              status.stdout)
        button(driver, inside, "stop").click()
        text = answer_alert(driver, accept=True)
        check("Stop asks for a confirmation", text == "Stop %s on %s?" % (SERVICE, inside), str(text))
        shown = wait_for(lambda: state_of(driver, inside) in ("stopped", "stopping"), 20)
        status = wait_for(lambda: "zq_game  stopped" in manager(args, inside_port, "status").stdout, 20)
        check("Stop on the page stops the service on its agent", bool(shown) and bool(status),
              str(state_of(driver, inside)))

        # A console command's answer.
        row = 'section[data-agent="%s"] tr[data-service="%s"] ' % (outside, SERVICE)
        driver.find_element(By.CSS_SELECTOR, row + "input.command").send_keys("who")
        driver.find_element(By.CSS_SELECTOR, row + "button.send").click()
        answer = wait_for(lambda: driver.find_element(By.CSS_SELECTOR, row + "pre.answer").text, 15)
        check("a console command's answer appears", answer == "zq_game received: who", str(answer))

        if args.screenshot:
            manager(args, outside_port, "start", SERVICE)
            wait_for(lambda: state_of(driver, outside) == "running", 10)
            driver.set_window_size(1280, 520)
            driver.save_screenshot(args.screenshot)
            print("screenshot: " + args.screenshot)

        errors = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]
        check("the page logs no error (a blocked request or script)", not errors, str(errors))
    finally:
        if driver is not None:
            try:
                driver.quit()
            except WebDriverException:
                pass
        shutil.rmtree(profile, ignore_errors=True)
    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
