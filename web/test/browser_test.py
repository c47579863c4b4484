#!/usr/bin/python3
"""The page in a real browser: headless Chromium driven by Selenium.

usage: browser_test.py PAGE_DIR NOTAVERO WORK_DIR [--disk DIR] [--bench MB GENERATOR] [--axe AXE_JS]

Every listing the page lets the user download is compared byte for byte
with the one the Linux program NOTAVERO writes with the same options. The
page is served from a local folder and opened from file://; no request may
leave it; from file:// the page in DIR is opened (the unpacked zip), else
PAGE_DIR. With --bench, a generated game file of MB megabytes goes through
the page and the figures are printed (never judged by time). Prints one
line per check and "N passed, N failed" at the end; exits 1 if any failed.
"""
import base64
import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import traceback

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(ROOT, 'tests', 'fixtures')

# The README's game, with notes, comments and words that keep their letters.
CLUB = (b'[White "Rossi"]\r\n[Black "Bianchi"]\r\n[Result "0-1"]\r\n\r\n'
        b'1. e4 e5 2. Nf3 Nc6 3. Bc4 Nd4 { [%clk 0:02:51] } 4. Nxe5\r\n'
        b'{ Greedy. [%eval -4.1] } 4... Qg5 5. Nxf7 Qxg2 6. Rf1 Qxe4+ 7. Be2 Nf3# 0-1\r\n'
        b'\r\n[Event "Casual game"]\r\n[White "Karpov"]\r\n\r\n'
        b'1. d4 Nf6 2. c4 e6 { Black plays the Nimzo, Bb4 } 3. Nc3 Bb4 4. Qc2 O-O\n'
        b'5. a3 Bxc3+ 6. Qxc3 b6 { [%cal Bd2d4] [%csl Ra1] } 7. Kd1 e8=Q 1/2-1/2\n')
# A game file written with Italian letters, for --from it.
PARTITA = (b'[White "Carlsen"]\r\n[Site "Dortmund"]\r\n\r\n'
           b'1. e4 e5 2. Cf3 Cc6 3. Ac4 Cd4 4. Cxe5 Dg5 5. Cxf7 Dxg2 6. Tf1 Dxe4+ 7. Ae2 Cf3# 0-1\r\n')
# The browser's own pages (its new tab page before the first load) are no
# requests of the page's and never reach a network.
OWN_SCHEMES = ('blob:', 'data:', 'chrome:', 'chrome-untrusted:')
LANGUAGES = ['it', 'en', 'es', 'ca', 'fr', 'pt', 'ro', 'de', 'da', 'no', 'sv', 'nl', 'cs', 'sk',
             'pl', 'hu', 'fi', 'is', 'et', 'ru']
CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  '--window-size=1000,1400', '--lang=en-US']

passed = []
failed = []


def check(name):
    """Runs the decorated function at once as one named check, noting its result."""
    def wrap(function):
        @functools.wraps(function)
        def run(*args):
            started = time.monotonic()
            try:
                function(*args)
            except Exception:
                failed.append(name)
                print(f'FAIL {name}')
                traceback.print_exc(file=sys.stdout)
            else:
                passed.append(name)
                print(f'ok   {name} ({time.monotonic() - started:.1f} s)')
        run()
        return run
    return wrap


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    """Serves folder on a port of the loopback address; returns its URL."""
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f'http://127.0.0.1:{server.server_address[1]}/', server


class Page:
    """The page in one headless Chromium, with its downloads in a folder."""

    def __init__(self, work, language='en-US'):
        self.downloads = os.path.join(work, 'downloads')
        profile = os.path.join(work, 'profile')
        shutil.rmtree(profile, ignore_errors=True)
        os.makedirs(self.downloads, exist_ok=True)
        options = webdriver.ChromeOptions()
        options.binary_location = '/usr/bin/chromium'
        for flag in CHROMIUM_FLAGS:
            options.add_argument(flag if not flag.startswith('--lang=') else f'--lang={language}')
        options.add_argument(f'--user-data-dir={profile}')
        options.add_experimental_option('prefs', {'intl.accept_languages': language})
        options.set_capability('goog:loggingPrefs', {'performance': 'ALL', 'browser': 'ALL'})
        self.driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
        self.driver.execute_cdp_cmd('Browser.setDownloadBehavior',
                                    {'behavior': 'allow', 'downloadPath': self.downloads})
        self.requests = []

    def open(self, url):
        self.driver.get(url)
        self.base = url.rsplit('/', 1)[0] + '/'
        WebDriverWait(self.driver, 20).until(lambda d: d.execute_script('return !!window.notaveroFigures'))
        self.done = 0

    def element(self, id_):
        return self.driver.find_element(By.ID, id_)

    def set_options(self, letters='it', own='', source='en', notes='keep'):
        Select(self.element('letters')).select_by_value(letters)
        if letters == 'own':
            field = self.element('own-letters')
            field.clear()
            field.send_keys(own)
        Select(self.element('source')).select_by_value(source)
        Select(self.element('notes')).select_by_value(notes)

    def results(self):
        return self.driver.find_elements(By.CSS_SELECTOR, '#results > li')

    def convert(self, paths, timeout=60):
        """Chooses the files and returns their lines in the results once done."""
        before = len(self.results())
        self.element('file-input').send_keys('\n'.join(paths))
        return self.wait_results(before, len(paths), timeout)

    def wait_results(self, before, count, timeout=60):
        WebDriverWait(self.driver, timeout, 0.05).until(lambda d: len(self.results()) >= before + count)
        return self.results()[before:before + count]

    def download(self, item):
        """Clicks the line's download link; returns the name and bytes saved."""
        link = item.find_element(By.CSS_SELECTOR, 'a.download')
        name = link.get_attribute('download')
        path = os.path.join(self.downloads, name)
        link.click()
        deadline = time.monotonic() + 30
        while not os.path.exists(path) or os.path.exists(path + '.crdownload'):
            if time.monotonic() > deadline:
                raise AssertionError(f'no download of {name}: {os.listdir(self.downloads)}')
            time.sleep(0.05)
        time.sleep(0.05)
        with open(path, 'rb') as file:
            data = file.read()
        os.remove(path)
        return name, data

    def watch_requests(self):
        """Returns the URLs of the requests made since the last call."""
        for entry in self.driver.get_log('performance'):
            message = json.loads(entry['message'])['message']
            if message['method'] == 'Network.requestWillBeSent':
                self.requests.append(message['params']['request']['url'])
        urls, self.requests = self.requests, []
        return urls

    def quit(self):
        self.driver.quit()


def linux_listing(notavero, work, game, words):
    """The Linux program's listing of the game file with the options' words."""
    out = os.path.join(work, 'linux-listing.txt')
    result = subprocess.run([notavero, *words, '-o', out, '--', game], capture_output=True)
    assert result.returncode == 0, result
    with open(out, 'rb') as file:
        return file.read()


def option_words(letters='it', own='', source='en', notes='keep'):
    if letters == 'own':
        words = ['--letters', own]
    elif letters == 'figurines':
        words = ['--figurines']
    else:
        words = ['--language', letters]
    return words + ['--from', source, '--notes', notes]


def write(work, name, data):
    path = os.path.join(work, name)
    with open(path, 'wb') as file:
        file.write(data)
    return path


def main():
    args = sys.argv[1:]
    page_dir, notavero, work = (os.path.abspath(a) for a in args[:3])
    bench = None
    axe = None
    if '--bench' in args:
        at = args.index('--bench')
        bench = (float(args[at + 1]), os.path.abspath(args[at + 2]))
    disk_dir = page_dir
    if '--disk' in args:
        disk_dir = os.path.abspath(args[args.index('--disk') + 1])
    if '--axe' in args:
        axe = os.path.abspath(args[args.index('--axe') + 1])
    os.makedirs(work, exist_ok=True)
    games = os.path.join(work, 'games')
    os.makedirs(games, exist_ok=True)
    url, server = serve(page_dir)

    fixtures = []
    for name in sorted(os.listdir(FIXTURES)):
        path = os.path.join(games, f'{name}.pgn')
        shutil.copyfile(os.path.join(FIXTURES, name, 'Partite.pgn'), path)
        fixtures.append(path)
    club = write(games, 'club.pgn', CLUB)
    partita = write(games, 'partita.pgn', PARTITA)

    page = Page(work)
    try:
        page.open(url + 'index.html')

        def same_as_linux(item, game, options, expected_name=None):
            name, data = page.download(item)
            want = linux_listing(notavero, work, game, option_words(**options))
            assert data == want, f'{name}: {len(data)} bytes, the Linux program wrote {len(want)}'
            if expected_name:
                assert name == expected_name, name

        @check('several game files at once, each listing as the Linux program writes it')
        def several_files():
            page.set_options()
            items = page.convert(fixtures + [club])
            for item, game in zip(items, fixtures + [club]):
                base = os.path.splitext(os.path.basename(game))[0]
                same_as_linux(item, game, {}, f'{base}.txt')
            assert 'Cf3' in page.element('preview').text

        @check('the page offers the languages of the program\'s table, in its order')
        def same_table():
            with open(os.path.join(ROOT, 'conversion', 'notation.h')) as file:
                codes = re.findall(r'^\s*\{"([a-z]{2})", "', file.read(), re.MULTILINE)
            offered = [o.get_attribute('value') for o in Select(page.element('letters')).options]
            assert offered == codes + ['own', 'figurines'], (offered, codes)
            assert codes == LANGUAGES, codes

        @check('every language of the table, own letters and figurines')
        def notations():
            cases = [{'letters': code} for code in LANGUAGES]
            cases += [{'letters': 'own', 'own': 'R,D,T,K,Ĉ'}, {'letters': 'figurines'}]
            for options in cases:
                page.set_options(**options)
                (item,) = page.convert([club])
                same_as_linux(item, club, options)
            assert '♘' in page.element('preview').text

        @check('the notes kept, inline and dropped, and the game file\'s own letters')
        def notes_and_source():
            notes_file = fixtures[0]
            for notes in ['keep', 'inline', 'drop']:
                for game in [club, notes_file]:
                    options = {'notes': notes, 'letters': 'de'}
                    page.set_options(**options)
                    (item,) = page.convert([game])
                    same_as_linux(item, game, options)
            for options in [{'source': 'it', 'letters': 'en'}, {'source': 'it', 'letters': 'figurines'}]:
                page.set_options(**options)
                (item,) = page.convert([partita])
                same_as_linux(item, partita, options)

        @check('a file dropped on the page')
        def dropped():
            page.set_options()
            before = len(page.results())
            page.driver.execute_script(
                'const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));'
                'const transfer = new DataTransfer();'
                'transfer.items.add(new File([bytes], "dropped.pgn"));'
                'for (const type of ["dragover", "drop"])'
                '    document.body.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true}));',
                base64.b64encode(CLUB).decode())
            (item,) = page.wait_results(before, 1)
            same_as_linux(item, club, {}, 'dropped.txt')

        @check('wrong own letters: the message of the command line, and no listing')
        def wrong_letters():
            page.set_options(letters='own', own='R,D,T')
            (item,) = page.convert([club])
            assert not item.find_elements(By.CSS_SELECTOR, 'a.download')
            assert 'could not be converted' in item.text and 'notavero:' in item.text, item.text

        @check('options remembered after a reload')
        def remembered():
            page.set_options(letters='nl', source='it', notes='drop')
            page.driver.refresh()
            WebDriverWait(page.driver, 20).until(lambda d: d.execute_script('return !!window.notaveroFigures'))
            values = [page.element(i).get_attribute('value') for i in ('letters', 'source', 'notes')]
            assert values == ['nl', 'it', 'drop'], values
            page.set_options()

        @check('pasted games: the listing to download and on the clipboard')
        def pasted():
            text = CLUB.decode().replace('\r\n', '\n') + '{ Réti, ♔ } 8. Nf3 1-0\n'
            page.driver.execute_cdp_cmd('Browser.grantPermissions', {
                'permissions': ['clipboardReadWrite', 'clipboardSanitizedWrite'],
                'origin': url.rstrip('/')})
            field = page.element('pasted')
            page.driver.execute_script('arguments[0].value = arguments[1];', field, text)
            before = len(page.results())
            page.element('convert-pasted').click()
            (item,) = page.wait_results(before, 1)
            game = write(work, 'pasted.pgn', text.encode())
            name, data = page.download(item)
            assert name == 'Notavero.txt', name
            assert data == linux_listing(notavero, work, game, option_words()), 'pasted listing differs'
            item.find_element(By.CSS_SELECTOR, 'button.copy').click()
            WebDriverWait(page.driver, 10).until(
                lambda d: 'clipboard' in page.element('status').text)
            clipboard = page.driver.execute_async_script(
                'navigator.clipboard.readText().then(arguments[0], (e) => arguments[0]("refused: " + e))')
            assert clipboard.encode() == data, clipboard[:200]

        @check('an image and an empty file: what the user is told')
        def not_games():
            png = os.path.join(ROOT, 'resources', 'notavero-256.png')
            empty = write(games, 'empty.pgn', b'')
            image, nothing = page.convert([png, empty])
            assert 'not a game file' in image.text, image.text
            assert not image.find_elements(By.CSS_SELECTOR, 'a.download')
            assert 'is empty' in nothing.text, nothing.text
            same_as_linux(nothing, empty, {})

        @check('a cancelled conversion leaves no listing, and the page goes on')
        def cancelled():
            big = os.path.join(games, 'big.pgn')
            with open(big, 'wb') as file:
                file.write(CLUB * 200000)  # 110 MB: seconds to convert
            before = len(page.results())
            page.element('file-input').send_keys(big)
            WebDriverWait(page.driver, 30, 0.02).until(
                lambda d: float(page.element('progress').get_attribute('value') or 0) > 0)
            page.element('cancel').click()
            (item,) = page.wait_results(before, 1)
            assert 'cancelled' in item.text, item.text
            assert not item.find_elements(By.CSS_SELECTOR, 'a.download')
            (item,) = page.convert([club])
            same_as_linux(item, club, {})
            os.remove(big)

        @check('a game file that changes while read: run-time error 162 and its message')
        def changed_while_read():
            big = os.path.join(games, 'changing.pgn')
            with open(big, 'wb') as file:
                file.write(CLUB * 200000)
            before = len(page.results())
            page.element('file-input').send_keys(big)
            WebDriverWait(page.driver, 30, 0.02).until(
                lambda d: float(page.element('progress').get_attribute('value') or 0) > 0)
            with open(big, 'ab') as file:
                file.write(CLUB)
            (item,) = page.wait_results(before, 1)
            os.remove(big)
            assert 'could not be converted' in item.text, item.text
            assert 'Runtime error 162' in item.text and 'changing.pgn' in item.text, item.text
            assert not item.find_elements(By.CSS_SELECTOR, 'a.download')

        @check('keyboard alone: every control reached by Tab, each with a label')
        def keyboard():
            page.set_options(letters='own', own='R,D,T,A,C')
            page.driver.execute_script('document.activeElement.blur(); window.scrollTo(0, 0);')
            reached = []
            for _ in range(40):
                ActionChains(page.driver).send_keys(Keys.TAB).perform()
                active = page.driver.switch_to.active_element
                reached.append(active.get_attribute('id') or active.get_attribute('class') or active.tag_name)
            # One whole round of the page, from the first stop after the page itself.
            start = reached.index('body') + 1
            reached = reached[start:start + reached[start:].index('body')]
            for control in ['file-input', 'pasted', 'convert-pasted', 'letters', 'own-letters', 'source', 'notes']:
                assert control in reached, (control, reached)
                labelled = page.driver.execute_script(
                    'const e = document.getElementById(arguments[0]);'
                    'return [...e.labels].map((l) => l.textContent.trim()).join("");', control)
                if page.element(control).tag_name != 'button':
                    assert labelled, f'{control} has no label'
            order = [reached.index(c) for c in ['file-input', 'pasted', 'letters', 'source', 'notes']]
            assert order == sorted(order), reached
            page.set_options()

        @check('accessibility: axe-core finds nothing serious')
        def accessibility():
            if axe is None:
                raise AssertionError('no axe-core given (--axe)')
            with open(axe) as file:
                page.driver.execute_script(file.read())
            found = page.driver.execute_async_script(
                'axe.run(document, {resultTypes: ["violations"]}).then((r) => arguments[0](r.violations))')
            serious = [(v['id'], v['impact'], len(v['nodes'])) for v in found
                       if v['impact'] in ('serious', 'critical')]
            for v in found:
                print(f'     axe: {v["id"]} ({v["impact"]}) on {len(v["nodes"])} element(s)')
            assert not serious, serious

        @check('a screenshot for the README')
        def screenshot():
            page.open(url + 'index.html')
            page.set_options(letters='figurines')
            page.convert([fixtures[1], club])
            page.driver.execute_script('document.activeElement.blur(); window.scrollTo(0, 0)')
            page.driver.set_window_size(1000, 1500)
            page.driver.save_screenshot(os.path.join(work, 'screenshot.png'))
            page.set_options()

        if bench:
            run_bench(page, notavero, work, *bench)

        @check('no request leaves the page (served)')
        def no_requests_served():
            urls = page.watch_requests()
            outside = [u for u in urls if not u.startswith((url,) + OWN_SCHEMES)]
            assert urls, 'the request log is empty'
            assert not outside, outside

        @check('opened from disk (file://): a listing as the Linux program writes it')
        def from_disk():
            page.open('file://' + os.path.join(disk_dir, 'index.html'))
            (item,) = page.convert([fixtures[1]])
            same_as_linux(item, fixtures[1], {})
            urls = page.watch_requests()
            outside = [u for u in urls if not u.startswith(('file://' + disk_dir,) + OWN_SCHEMES)]
            assert not outside, outside
            errors = [e for e in page.driver.get_log('browser') if e['level'] == 'SEVERE']
            assert not errors, errors
    finally:
        page.quit()
        server.shutdown()

    italian = Page(os.path.join(work, 'italian'), 'it-IT')
    try:
        @check('messages in Italian for an Italian browser')
        def in_italian():
            italian.open('file://' + os.path.join(disk_dir, 'index.html'))
            assert italian.driver.find_element(By.TAG_NAME, 'html').get_attribute('lang') == 'it'
            assert 'Opzioni' in italian.element('options-heading').text
            italian.set_options(letters='own', own='R,D')
            (item,) = italian.convert([club])
            assert 'Non è stato possibile' in item.text and 'notavero:' in item.text, item.text
    finally:
        italian.quit()

    print(f'{len(passed)} passed, {len(failed)} failed')
    return 1 if failed else 0


def run_bench(page, notavero, work, megabytes, generator):
    """A large game file through the page: its throughput and memory,
    printed beside the Linux program's time on the same file."""
    @check(f'bench: {megabytes:g} MB through the page')
    def bench():
        data = os.path.join('/dev/shm' if os.path.isdir('/dev/shm') else work, 'notavero-bench.pgn')
        subprocess.run([generator, f'{megabytes:g}', data], check=True, stdout=subprocess.DEVNULL)
        size = os.path.getsize(data)
        page.set_options()
        page.driver.execute_cdp_cmd('Performance.enable', {})
        heap = []
        before = len(page.results())
        page.element('file-input').send_keys(data)
        while len(page.results()) == before:
            metrics = page.driver.execute_cdp_cmd('Performance.getMetrics', {})
            heap.append({m['name']: m['value'] for m in metrics['metrics']}.get('JSHeapUsedSize', 0))
            time.sleep(0.5)
        (item,) = page.results()[before:]
        assert 'ready' in item.text, item.text
        figures = page.driver.execute_script('return window.notaveroFigures')
        bar = page.element('progress')
        assert float(bar.get_attribute('value')) == float(bar.get_attribute('max')) == size
        assert figures['moduleMemory'] == [1048576], figures['moduleMemory']
        seconds = figures['pageSeconds']
        out = os.path.join(os.path.dirname(data), 'notavero-bench.txt')
        best = None
        for _ in range(3):
            started = os.times()
            subprocess.run([notavero, data, '-o', out], check=True)
            ended = os.times()
            taken = (ended.children_user - started.children_user) + (ended.children_system - started.children_system)
            best = taken if best is None else min(best, taken)
        page_rate = size / seconds / 1e6
        linux_rate = size / best / 1e6
        print(f'     page: {size / 1e6:.0f} MB in {seconds:.2f} s from the choice to the download link '
              f'(wall time), {page_rate:.0f} MB/s; in the worker {figures["seconds"]:.2f} s, of which '
              f'{figures["readSeconds"]:.2f} s reading the file, {figures["writeSeconds"]:.2f} s handing the listing over')
        print(f'     Linux program: {best:.2f} s processor time, {linux_rate:.0f} MB/s; '
              f'the page is at {page_rate / linux_rate:.2f} of it')
        print(f'     module memory: {figures["moduleMemory"]} bytes throughout; '
              f'page JS heap: {min(heap or [0]) / 1e6:.1f} to {max(heap or [0]) / 1e6:.1f} MB')
        name, listing = page.download(item)
        subprocess.run([notavero, data, '-o', out], check=True)
        with open(out, 'rb') as file:
            assert listing == file.read(), f'{name} differs from the Linux program\'s listing'
        os.remove(out)
        os.remove(data)


if __name__ == '__main__':
    sys.exit(main())
