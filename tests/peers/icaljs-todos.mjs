// The tests' to-do peer, on ical.js.
//   node icaljs-todos.mjs lists <root> <today YYYY-MM-DD>   writes the reminder lists of the fixture
//   node icaljs-todos.mjs read <file.ics>                   the file's to-dos, as JSON
//   node icaljs-todos.mjs add <folder> <uid> <summary> <due YYYY-MM-DD>   one more task, as another program would
import ICAL from 'ical.js';
import fs from 'node:fs';
import path from 'node:path';

const newYork = [
  'BEGIN:VTIMEZONE', 'TZID:America/New_York',
  'BEGIN:DAYLIGHT', 'DTSTART:20070311T020000', 'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU',
  'TZOFFSETFROM:-0500', 'TZOFFSETTO:-0400', 'TZNAME:EDT', 'END:DAYLIGHT',
  'BEGIN:STANDARD', 'DTSTART:20071104T020000', 'RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU',
  'TZOFFSETFROM:-0400', 'TZOFFSETTO:-0500', 'TZNAME:EST', 'END:STANDARD',
  'END:VTIMEZONE',
].join('\r\n');

function calendar(withZone) {
  const root = new ICAL.Component(['vcalendar', [], []]);
  root.updatePropertyWithValue('prodid', '-//ical.js peer//EN');
  root.updatePropertyWithValue('version', '2.0');
  if (withZone) root.addSubcomponent(new ICAL.Component(ICAL.parse(newYork)));
  return root;
}

function day(text, offset) {
  const t = ICAL.Time.fromDateString(text);
  t.adjust(offset, 0, 0, 0);
  return t;
}

// fields: uid, summary, due (ICAL.Time), zone, start, duration, rrule, status, completed
function todoFile(folder, fields) {
  const root = calendar(fields.zone);
  const todo = new ICAL.Component('vtodo');
  todo.updatePropertyWithValue('uid', fields.uid);
  todo.updatePropertyWithValue('dtstamp', ICAL.Time.fromDateTimeString('2026-01-01T00:00:00Z'));
  if (fields.summary !== undefined) todo.updatePropertyWithValue('summary', fields.summary);
  if (fields.start) todo.updatePropertyWithValue('dtstart', fields.start);
  if (fields.due) {
    const p = todo.updatePropertyWithValue('due', fields.due);
    if (fields.zone) p.setParameter('tzid', fields.zone);
  }
  if (fields.duration) todo.updatePropertyWithValue('duration', ICAL.Duration.fromString(fields.duration));
  if (fields.rrule) todo.updatePropertyWithValue('rrule', ICAL.Recur.fromString(fields.rrule));
  if (fields.status) todo.updatePropertyWithValue('status', fields.status);
  if (fields.completed) todo.updatePropertyWithValue('completed', fields.completed);
  todo.updatePropertyWithValue('description', 'Kept as it is');
  root.addSubcomponent(todo);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, fields.uid + '.ics'), root.toString());
}

function lists(root, today) {
  const work = path.join(root, 'work'), work2 = path.join(root, 'work-laptop'), errands = path.join(root, 'errands');
  fs.mkdirSync(work, { recursive: true });
  fs.writeFileSync(path.join(work, 'displayname'), 'Work');
  fs.mkdirSync(work2, { recursive: true });
  fs.writeFileSync(path.join(work2, 'displayname'), 'Work');
  const at = (offset, hour, minute) => {
    const t = day(today, offset);
    return new ICAL.Time({ year: t.year, month: t.month, day: t.day, hour, minute, second: 0, isDate: false });
  };
  todoFile(work, { uid: 'date-today', summary: 'File the report', due: day(today, 0) });
  // 08:00 in New York yesterday is 14:00 in Berlin yesterday.
  todoFile(work, { uid: 'zoned-yesterday', summary: 'Call the New York office', due: at(-1, 8, 0), zone: 'America/New_York' });
  todoFile(work, { uid: 'tomorrow', summary: 'Plan the offsite', due: day(today, 1) });
  todoFile(work, { uid: 'undated', summary: 'Read the style guide' });
  todoFile(work, { uid: 'completed', summary: 'Old news', due: day(today, -2), status: 'COMPLETED',
                   completed: ICAL.Time.fromDateTimeString('2026-01-01T10:00:00Z') });
  todoFile(work, { uid: 'cancelled', summary: 'Never mind', due: day(today, 0), status: 'CANCELLED' });
  todoFile(work2, { uid: 'laptop-task', summary: 'Back up the laptop', start: at(0, 9, 0), duration: 'PT2H' });
  todoFile(errands, { uid: 'daily', summary: 'Water the plants', due: day(today, 0), start: day(today, 0),
                      rrule: 'FREQ=DAILY;COUNT=5' });
  todoFile(errands, { uid: 'untitled', due: at(0, 7, 30) });
}

function read(file) {
  const root = new ICAL.Component(ICAL.parse(fs.readFileSync(file, 'utf8')));
  for (const tz of root.getAllSubcomponents('vtimezone'))
    ICAL.TimezoneService.register(new ICAL.Timezone(tz));
  return root.getAllSubcomponents('vtodo').map(t => ({
    uid: t.getFirstPropertyValue('uid'),
    status: t.getFirstPropertyValue('status') ?? null,
    completed: t.hasProperty('completed'),
    percent: t.getFirstPropertyValue('percent-complete') ?? null,
    due: t.hasProperty('due') ? t.getFirstPropertyValue('due').toString() : null,
    start: t.hasProperty('dtstart') ? t.getFirstPropertyValue('dtstart').toString() : null,
    rrule: t.hasProperty('rrule') ? t.getFirstPropertyValue('rrule').toString() : null,
    description: t.getFirstPropertyValue('description') ?? null,
    lastModified: t.hasProperty('last-modified'),
  }));
}

const [command, ...args] = process.argv.slice(2);
if (command === 'lists') lists(args[0], args[1]);
else if (command === 'read') process.stdout.write(JSON.stringify(read(args[0])));
else if (command === 'add') todoFile(args[0], { uid: args[1], summary: args[2], due: ICAL.Time.fromDateString(args[3]) });
else { console.error('unknown command'); process.exit(2); }
