// The tests' iCalendar peer, on ical.js.
//   node icaljs-peer.mjs expand <file.ics> <from> <to>   occurrences in [from, to) (Unix seconds), as JSON
//   node icaljs-peer.mjs write <out.ics>                 writes a calendar made with ical.js
import ICAL from 'ical.js';
import fs from 'node:fs';

function participant(p) {
  return {
    address: p.getFirstValue(),
    name: p.getParameter('cn') ?? null,
    partstat: p.getParameter('partstat') ?? null,
    role: p.getParameter('role') ?? null,
    cutype: p.getParameter('cutype') ?? null,
  };
}

function details(event, start, end, recurrenceId) {
  const c = event.component;
  return {
    uid: event.uid,
    summary: event.summary ?? '',
    location: event.location ?? null,
    description: event.description ?? null,
    allDay: start.isDate,
    start: start.isDate ? start.toString() : start.toUnixTime(),
    end: end.isDate ? end.toString() : end.toUnixTime(),
    recurrenceId: recurrenceId ? recurrenceId.toUnixTime() : null,
    organizer: c.getFirstProperty('organizer') ? participant(c.getFirstProperty('organizer')) : null,
    attendees: c.getAllProperties('attendee').map(participant),
    // Properties of other programs (X-…), and the series' excluded starts, as the file has them.
    x: Object.fromEntries(c.getAllProperties().filter((p) => p.name.startsWith('x-'))
      .map((p) => [p.name.toUpperCase(), String(p.getFirstValue())])),
    exdates: c.getAllProperties('exdate').flatMap((p) => p.getValues()).map((t) => t.toUnixTime()),
  };
}

function overlaps(start, end, from, to) {
  const s = start.toUnixTime(), e = end.toUnixTime();
  return s < to && (e > from || s === from);
}

function expand(file, from, to) {
  const root = new ICAL.Component(ICAL.parse(fs.readFileSync(file, 'utf8')));
  for (const tz of root.getAllSubcomponents('vtimezone'))
    ICAL.TimezoneService.register(new ICAL.Timezone(tz));
  const masters = new Map();
  const exceptions = [];
  for (const v of root.getAllSubcomponents('vevent')) {
    if (v.hasProperty('recurrence-id')) exceptions.push(v);
    else masters.set(v.getFirstPropertyValue('uid'), new ICAL.Event(v));
  }
  const out = [];
  for (const v of exceptions) {
    const master = masters.get(v.getFirstPropertyValue('uid'));
    if (master) master.relateException(v);
    else {
      const e = new ICAL.Event(v);
      if (overlaps(e.startDate, e.endDate, from, to)) out.push(details(e, e.startDate, e.endDate, e.recurrenceId));
    }
  }
  for (const event of masters.values()) {
    if (!event.isRecurring()) {
      if (overlaps(event.startDate, event.endDate, from, to))
        out.push(details(event, event.startDate, event.endDate, null));
      continue;
    }
    const it = event.iterator();
    for (let step = 0, next; step < 100000 && (next = it.next()); ++step) {
      if (next.toUnixTime() >= to) break;
      const o = event.getOccurrenceDetails(next);
      if (overlaps(o.startDate, o.endDate, from, to))
        out.push(details(o.item, o.startDate, o.endDate, o.recurrenceId));
    }
  }
  out.sort((a, b) => String(a.start).localeCompare(String(b.start)) || a.uid.localeCompare(b.uid));
  return out;
}

// A calendar with a time zone, a weekly series with an exception and a moved occurrence, attendees,
// and an all-day span, made with ical.js's own writer.
function write(file) {
  const nyc = [
    'BEGIN:VTIMEZONE', 'TZID:America/New_York',
    'BEGIN:DAYLIGHT', 'DTSTART:20070311T020000', 'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU',
    'TZOFFSETFROM:-0500', 'TZOFFSETTO:-0400', 'TZNAME:EDT', 'END:DAYLIGHT',
    'BEGIN:STANDARD', 'DTSTART:20071104T020000', 'RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU',
    'TZOFFSETFROM:-0400', 'TZOFFSETTO:-0500', 'TZNAME:EST', 'END:STANDARD',
    'END:VTIMEZONE'].join('\r\n');
  const root = new ICAL.Component(['vcalendar', [], []]);
  root.updatePropertyWithValue('prodid', '-//ical.js peer//EN');
  root.updatePropertyWithValue('version', '2.0');
  const tzComponent = new ICAL.Component(ICAL.parse(nyc));
  root.addSubcomponent(tzComponent);
  const zone = new ICAL.Timezone(tzComponent);

  const at = (y, mo, d, h, mi) => {
    const t = new ICAL.Time({ year: y, month: mo, day: d, hour: h, minute: mi, second: 0 }, zone);
    return t;
  };
  const series = new ICAL.Component('vevent');
  const e = new ICAL.Event(series);
  e.uid = 'peer-weekly@example.com';
  e.summary = 'Weekly sync, across the clock change';
  e.startDate = at(2026, 2, 24, 9, 30);
  e.endDate = at(2026, 2, 24, 10, 15);
  series.addPropertyWithValue('rrule', ICAL.Recur.fromString('FREQ=WEEKLY;COUNT=6'));
  const ex = series.addPropertyWithValue('exdate', at(2026, 3, 10, 9, 30));
  ex.setParameter('tzid', 'America/New_York');
  const org = series.addPropertyWithValue('organizer', 'mailto:boss@example.com');
  org.setParameter('cn', 'The Boss');
  const me = series.addPropertyWithValue('attendee', 'mailto:me@example.com');
  me.setParameter('partstat', 'TENTATIVE');
  me.setParameter('cn', 'Me');
  const room = series.addPropertyWithValue('attendee', 'mailto:room-4@example.com');
  room.setParameter('cutype', 'ROOM');
  const opt = series.addPropertyWithValue('attendee', 'mailto:ann@example.com');
  opt.setParameter('role', 'OPT-PARTICIPANT');
  opt.setParameter('partstat', 'ACCEPTED');
  root.addSubcomponent(series);

  const moved = new ICAL.Component('vevent');
  const m = new ICAL.Event(moved);
  m.uid = 'peer-weekly@example.com';
  m.summary = 'Weekly sync (moved)';
  m.recurrenceId = at(2026, 3, 17, 9, 30);
  m.startDate = at(2026, 3, 18, 14, 0);
  m.endDate = at(2026, 3, 18, 15, 0);
  moved.addPropertyWithValue('location', 'Room 4, https://meet.google.com/abc-defg-hij');
  root.addSubcomponent(moved);

  const trip = new ICAL.Component('vevent');
  const t = new ICAL.Event(trip);
  t.uid = 'peer-trip@example.com';
  t.summary = 'Trip';
  t.startDate = ICAL.Time.fromDateString('2026-03-05');
  t.endDate = ICAL.Time.fromDateString('2026-03-08');
  root.addSubcomponent(trip);

  const utc = new ICAL.Component('vevent');
  const u = new ICAL.Event(utc);
  u.uid = 'peer-utc@example.com';
  u.summary = 'Call; with, escapes';
  u.description = 'Line one\nLine two';
  u.startDate = ICAL.Time.fromDateTimeString('2026-03-12T16:00:00Z');
  u.endDate = ICAL.Time.fromDateTimeString('2026-03-12T16:30:00Z');
  root.addSubcomponent(utc);

  fs.writeFileSync(file, root.toString());
}

const [command, ...args] = process.argv.slice(2);
if (command === 'expand') {
  process.stdout.write(JSON.stringify(expand(args[0], Number(args[1]), Number(args[2]))) + '\n');
} else if (command === 'write') {
  write(args[0]);
} else {
  process.stderr.write('usage: expand <file> <from> <to> | write <file>\n');
  process.exit(2);
}
