#!/usr/bin/env python3
"""Where a run of the program spends its time, from a perf profile.

Every sample is assigned to the outermost phase function on its call stack
(the step's lookups, the insert, the computation, the index build at close,
...), and a few costs that cut across the phases (the kernel, the journal
checkpoint, pwrite, the sorter of the index builds) are given as shares of
all samples. Record with call stacks that reach through SQLite, e.g.

  run_bench --make-base 1000000 /tmp/base
  perf record -e cpu-clock -F 250 --call-graph dwarf,16384 -o first.data -- \
      build/run/planets /tmp/base/ /e:1 /p:262
  bench/profile_phases.py first.data [more.data ...]
"""
import collections
import subprocess
import sys

# Phase functions of one object's step, looked for from the run loop inwards.
STEP_PHASES = [
    ('readEvent', 'reading the events'),
    ('readTown', 'reading the town'),
    ('KnownTowns::place', 'reading the town'),
    ('readPositionRecord', 'looking up the stored result'),
    ('readAspectRecord', 'looking up the stored result'),
    ('RecordFile::insert', 'inserting / updating the result'),
    ('RecordFile::update', 'inserting / updating the result'),
    ('RecordFile::deleteRecord', 'inserting / updating the result'),
    ('fillPlanetRecord', 'computation'),
    ('fillHouseRecord', 'computation'),
    ('fillStarRecord', 'computation'),
    ('aspectAngle', 'computation'),
    ('Screen', 'console'),
    ('commitGroups', 'group commit'),
    ('commitExpired', 'group commit'),
]

CROSS = [
    ('WAL checkpoint', lambda s, j: 'sqlite3WalCheckpoint' in j),
    ('sorter (index builds)', lambda s, j: 'sqlite3VdbeSorter' in j),
    ('pwrite', lambda s, j: 'pwrite' in j),
    ('pread', lambda s, j: 'pread' in j),
    ('fsync', lambda s, j: 'fsync' in j or 'fdatasync' in j),
    ('page faults', lambda s, j: 'exc_page_fault' in j),
]


def samples(path):
    """The call stacks of the profile, innermost frame first, each with
    whether it was taken in the process's first thread (the writer)."""
    out = subprocess.run(['perf', 'script', '-i', path, '-F', 'comm,pid,tid,ip,sym,dso'],
                         capture_output=True, text=True, check=True).stdout
    stacks, frames, writer = [], [], True
    for line in out.splitlines():
        if not line.strip():
            if frames:
                stacks.append((writer, frames))
            frames = []
        elif line.startswith((' ', '\t')):  # a frame: address, symbol (object)
            parts = line.strip().split(' ', 1)
            frames.append(parts[1] if len(parts) > 1 else parts[0])
        else:  # the sample's header: command, pid/tid
            ids = [w for w in line.split() if '/' in w and w.replace('/', '').isdigit()]
            if ids:
                pid, tid = ids[0].split('/')
                writer = pid == tid
    if frames:
        stacks.append((writer, frames))
    return stacks


def phase(outermost_first):
    for i, sym in enumerate(outermost_first):
        if 'closeFileSet' in sym:
            inner = ' '.join(outermost_first[i:])
            return ('close: building the deferred indexes' if 'buildIndexes' in inner
                    else 'close: last commit and checkpoint')
        if 'checkInputs' in sym or 'openFileSet' in sym or 'takeRunLock' in sym:
            return 'opening and checking the files'
        if 'ComputeWorkers::work' in sym:
            return 'computation in the worker threads'
        if 'BatchReader' in sym:
            return 'reading ahead in the reading thread'
        if 'runObjects' in sym:
            for inner in outermost_first[i + 1:]:
                for marker, name in STEP_PHASES:
                    if marker in inner:
                        return name
            return 'object walk (objects file, loop)'
    return 'other (start-up, exit)'


def report(path):
    tagged = samples(path)
    stacks = [s for _, s in tagged]
    n = len(stacks) or 1
    phases = collections.Counter(phase(list(reversed(s))) for s in stacks)
    cross = collections.Counter()
    for s in stacks:
        joined = ' '.join(s)
        if '[kernel.kallsyms]' in s[0]:
            cross['kernel (innermost frame)'] += 1
        for name, test in CROSS:
            if test(s, joined):
                cross[name] += 1
    print(f'{path}: {len(stacks)} samples')
    for name, count in phases.most_common():
        print(f'  {100 * count / n:5.1f}%  {name}')
    print('  of all samples:')
    for name, count in cross.most_common():
        print(f'  {100 * count / n:5.1f}%  {name}')
    writer = [s for w, s in tagged if w]
    if len(writer) != len(stacks):
        # With workers computing ahead, the writer's own time bounds the run.
        m = len(writer) or 1
        print(f'  the writing thread alone: {len(writer)} samples')
        for name, count in collections.Counter(phase(list(reversed(s))) for s in writer).most_common():
            print(f'  {100 * count / m:5.1f}%  {name}')


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for p in sys.argv[1:]:
        report(p)
