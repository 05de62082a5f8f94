#!/usr/bin/env python3
"""Builds kestrum.exe with mingw-w64 and runs it under Wine against the
stand-in engine, checking what the program does with its window, the engine
and its resources. Usage: tst_windows_host.py SOURCE_DIR WORK_DIR"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SOURCE, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
BUILD = os.path.join(WORK, 'build')
PREFIX = os.path.join(WORK, 'prefix')
WINE = shutil.which('wine64') or '/usr/lib/wine/wine64'
PERSONALIZE = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'

results = []


def check(name, condition, detail=''):
    results.append((name, bool(condition)))
    print(('PASS   : ' if condition else 'FAIL!  : ') + name + ('' if condition else '  ' + detail))


def build():
    subprocess.run(['cmake', '-S', os.path.join(SOURCE, 'host', 'windows'), '-B', BUILD, '-G', 'Ninja',
                    '-DCMAKE_BUILD_TYPE=Release',
                    '-DCMAKE_TOOLCHAIN_FILE=' + os.path.join(SOURCE, 'host', 'windows', 'mingw-toolchain.cmake')],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['cmake', '--build', BUILD], check=True, stdout=subprocess.DEVNULL)


def start_display():
    reader, writer = os.pipe()
    server = subprocess.Popen(['Xvfb', '-displayfd', str(writer), '-screen', '0', '2560x1600x24', '-nolisten', 'tcp'],
                              pass_fds=(writer,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(writer)
    number = b''
    while not number.endswith(b'\n'):
        chunk = os.read(reader, 16)
        if not chunk:
            raise RuntimeError('Xvfb did not start')
        number += chunk
    os.close(reader)
    return server, ':' + number.decode().strip()


def wine_environment(display, extra=None):
    env = dict(os.environ)
    env.update({'WINEPREFIX': PREFIX, 'WINEDEBUG': '-all', 'DISPLAY': display, 'LANG': 'C.UTF-8',
                'WINEDLLOVERRIDES': 'dwmapi=n,b;mscoree,mshtml=', 'WINEARCH': 'win64'})
    env.pop('QT_QPA_PLATFORM', None)
    env.update(extra or {})
    return env


def run_program(display, folder, arguments=(), dpi=None, fail=None, script='close'):
    log = os.path.join(folder, 'calls.log')
    if os.path.exists(log):
        os.remove(log)
    extra = {'KESTRUM_STANDIN_LOG': log, 'KESTRUM_STANDIN_SCRIPT': script}
    if dpi:
        extra['KESTRUM_STANDIN_DPI'] = str(dpi)
    if fail:
        extra['KESTRUM_STANDIN_FAIL'] = fail
    done = subprocess.run([WINE, 'kestrum.exe', *arguments], cwd=folder, env=wine_environment(display, extra),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    lines = open(log, encoding='utf-8').read().splitlines() if os.path.exists(log) else []
    return done.returncode, lines


def set_light_theme(display, value):
    command = [WINE, 'reg', 'delete', PERSONALIZE, '/v', 'AppsUseLightTheme', '/f'] if value is None else \
        [WINE, 'reg', 'add', PERSONALIZE, '/v', 'AppsUseLightTheme', '/t', 'REG_DWORD', '/d', str(value), '/f']
    subprocess.run(command, env=wine_environment(display), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120)


def unhex(text):
    return bytes.fromhex(text).decode('utf-8')


def field(lines, prefix):
    return next((line for line in lines if line.startswith(prefix)), None)


def values(line):
    return dict(part.split('=', 1) for part in line.split() if '=' in part)


# --- A small reader of the program's resources --------------------------------

def resources(path):
    data = open(path, 'rb').read()
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    sections = struct.unpack_from('<H', data, pe + 6)[0]
    optional_size = struct.unpack_from('<H', data, pe + 20)[0]
    optional = pe + 24
    rva, size = struct.unpack_from('<II', data, optional + 112 + 2 * 8)  # PE32+: resource directory is entry 2
    table = optional + optional_size

    def offset_of(address):
        for i in range(sections):
            entry = table + 40 * i
            virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from('<IIII', data, entry + 8)
            if virtual_address <= address < virtual_address + max(virtual_size, raw_size):
                return address - virtual_address + raw_pointer
        raise ValueError('address outside every section')

    base = offset_of(rva)
    found = {}

    def walk(directory, path):
        named, numbered = struct.unpack_from('<HH', data, directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from('<II', data, directory + 16 + 8 * i)
            key = name & 0x7FFFFFFF if not name & 0x80000000 else 'named'
            if target & 0x80000000:
                walk(base + (target & 0x7FFFFFFF), path + [key])
            else:
                address, length = struct.unpack_from('<II', data, base + target)
                found[tuple(path + [key])] = data[offset_of(address):offset_of(address) + length]

    walk(base, [])
    return found


def version_strings(block):
    text = block.decode('utf-16-le', errors='replace')
    strings = {}
    for key in ('CompanyName', 'ProductName', 'FileDescription', 'InternalName', 'OriginalFilename',
                'FileVersion', 'ProductVersion'):
        at = text.find(key + '\0')
        if at >= 0:
            rest = text[at + len(key) + 1:].lstrip('\0')
            strings[key] = rest.split('\0', 1)[0]
    fixed = block.find(struct.pack('<I', 0xFEEF04BD))
    ms, ls = struct.unpack_from('<II', block, fixed + 8)
    strings['fixed'] = '%d.%d.%d.%d' % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings['040904e4'] = '040904e4' in text.lower()
    return strings


def missing_tools():
    needed = {'mingw-w64': shutil.which('x86_64-w64-mingw32-g++-win32') or shutil.which('x86_64-w64-mingw32-g++'),
              'wine64': os.path.exists(WINE), 'Xvfb': shutil.which('Xvfb'), 'ninja': shutil.which('ninja')}
    return [name for name, found in needed.items() if not found]


def main():
    missing = missing_tools()
    if missing:
        print('SKIP   : the Windows program needs ' + ', '.join(missing))
        return 77
    build()
    program_folder = os.path.join(BUILD, 'kestrum')
    exe = os.path.join(program_folder, 'kestrum.exe')

    found = resources(exe)
    icon_groups = [key for key in found if key[0] == 14]
    check('icon group 101', any(key[1] == 101 for key in icon_groups), str(icon_groups))
    version = version_strings(next(v for k, v in found.items() if k[0] == 16))
    check('version block', version.get('fixed') == '1.0.3.4' and version.get('FileVersion') == '1.0.3+4'
          and version.get('ProductVersion') == '1.0.3+4' and version.get('CompanyName') == 'tolvern'
          and version.get('ProductName') == 'Kestrum' and version.get('FileDescription') == 'Kestrum by tolvern'
          and version.get('InternalName') == 'kestrum' and version.get('OriginalFilename') == 'kestrum.exe'
          and version['040904e4'], str(version))
    manifest = next(v for k, v in found.items() if k[0] == 24).decode('utf-8')
    check('manifest', 'level="asInvoker"' in manifest and '>PerMonitorV2<' in manifest
          and '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' in manifest, manifest)

    folder = tempfile.mkdtemp(prefix='kestrum-win-', dir=WORK)
    for name in os.listdir(program_folder):
        shutil.copy(os.path.join(program_folder, name), folder)
    shutil.copy(os.path.join(BUILD, 'title-bar-standin', 'dwmapi.dll'), folder)

    server, display = start_display()
    try:
        subprocess.run([WINE, 'wineboot', '-i'], env=wine_environment(display), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        run_program(display, folder)  # the first run after a new prefix settles Wine's display set-up

        status, lines = run_program(display, folder, ['alpha', 'ünï', 'مرحبا', 'two words'])
        check('exit status 0 when the window closes', status == 0, str(status))
        create = values(field(lines, 'create') or '')
        check('engine project from data', unhex(create.get('assets', '')) == 'data\\assets'
              and unhex(create.get('icu', '')) == 'data\\icudtl.dat'
              and unhex(create.get('library', '')) == 'data\\app.so' and create.get('entry') == 'default',
              str(create))
        arguments = (field(lines, 'create') or '').split(' args=')[-1].split()
        check('arguments as UTF-8 in order', [unhex(a) for a in arguments[1:]] == ['alpha', 'ünï', 'مرحبا', 'two words']
              and arguments[0] == '4', str(arguments))
        top = values(field(lines, 'top') or '')
        check('window class and title', unhex(top.get('class', '')) == 'KESTRUM_MAIN_WINDOW'
              and unhex(top.get('title', '')) == 'Kestrum', str(top))
        plugins = [line for line in lines if line.startswith('plugin ')]
        check('plug-ins registered in order', plugins == ['plugin SecureStoragePlugin registrar=given',
                                                         'plugin PrintingPlugin registrar=given',
                                                         'plugin UrlLauncherPlugin registrar=given'], str(plugins))
        order = [line.split()[0] for line in lines]
        check('callback set before the redraw', 'frame-callback' in order and 'redraw' in order
              and order.index('frame-callback') < order.index('redraw'), str(order))
        check('shown only after the first frame', 'frame visible-before=0' in lines and 'shown visible=1' in lines,
              str(lines))
        filled = values(field(lines, 'filled') or '')
        check('view fills the client area', filled and filled['child'] == filled['client'], str(filled))
        resized = values(field(lines, 'resized') or '')
        check('WM_SIZE resizes the view', resized and resized['child'] == resized['client']
              and resized['child'] != filled.get('child'), str(resized))
        moved = values(field(lines, 'moved') or '')
        check('DPI change takes the suggested rectangle', moved == {'x': '100', 'y': '120', 'width': '1600',
                                                                    'height': '900'}, str(moved))
        check('font change reloads the fonts', 'reload-fonts' in lines, str(lines))
        check('closing stops the engine', lines and lines[-1] == 'destroy', str(lines[-3:]))

        status, lines = run_program(display, folder)
        arguments = (field(lines, 'create') or '').split(' args=')[-1].split()
        check('no arguments give an empty list', arguments == ['0'], str(arguments))

        for dpi, expected in ((96, (10, 10, 1280, 720)), (120, (12, 12, 1600, 900)), (144, (15, 15, 1920, 1080))):
            status, lines = run_program(display, folder, dpi=dpi)
            window = values(field(lines, 'window') or '')
            got = tuple(int(window.get(k, -1)) for k in ('x', 'y', 'width', 'height'))
            check('size at %d DPI' % dpi, got == expected, str(got))

        for light, flag in ((0, '1'), (1, '0')):
            set_light_theme(display, light)
            status, lines = run_program(display, folder)
            calls = [values(line) for line in lines if line.startswith('dwm ')]
            # Once when the window is made, once more on the colour change.
            check('title bar with AppsUseLightTheme=%d' % light, len(calls) == 2
                  and all(c['attribute'] == '20' and c['value'] == flag and c['size'] == '4' for c in calls),
                  str(calls))
        set_light_theme(display, None)
        status, lines = run_program(display, folder)
        check('title bar unchanged without the setting', not any(line.startswith('dwm ') for line in lines),
              str(lines))

        for failure in ('controller', 'engine', 'view'):
            status, lines = run_program(display, folder, fail=failure)
            check('exit status 1 when the %s cannot be made' % failure, status == 1
                  and not any(line.startswith('shown') for line in lines), '%s %s' % (status, lines))
    finally:
        wineserver = shutil.which('wineserver') or '/usr/lib/wine/wineserver'
        subprocess.run([wineserver, '-k'],
                       env=wine_environment(display), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server.terminate()
        server.wait()

    passed = sum(1 for _, ok in results if ok)
    print('%d passed, %d failed' % (passed, len(results) - passed))
    return 0 if passed == len(results) else 1


if __name__ == '__main__':
    sys.exit(main())
